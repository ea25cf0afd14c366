#include "server/AdoServer.h"


#include "server/OrderByRewrite.h"

using namespace host;

namespace {

// Members the server sends to itself, so that a subclass's override sees each call; while
// nothing overrides them the call is a plain virtual call.
const Hook& NotifyHook() {
  static const Hook hook("NOTIFY");
  return hook;
}
const Hook& CommitHook() {
  static const Hook hook("COMMIT");
  return hook;
}
const Hook& FieldInfoHook() {
  static const Hook hook("FIELDINFO");
  return hook;
}
const Hook& GoToHook() {
  static const Hook hook("GOTO");
  return hook;
}

// The recordset's members the server calls by name.
struct Names {
  Symbol eof = Symbol::Permanent("EOF"), bof = Symbol::Permanent("BOF"), recNo = Symbol::Permanent("RECNO"),
         recCount = Symbol::Permanent("RECCOUNT"), lastRec = Symbol::Permanent("LASTREC"),
         goTop = Symbol::Permanent("GOTOP"), goBottom = Symbol::Permanent("GOBOTTOM"),
         goTo = Symbol::Permanent("GOTO"), skip = Symbol::Permanent("SKIP"), fieldGet = Symbol::Permanent("FIELDGET"),
         dbStruct = Symbol::Permanent("DBSTRUCT"), commit = Symbol::Permanent("COMMIT"),
         adoConnection = Symbol::Permanent("ADOCONNECTION");
};
const Names& names() {
  static const Names n;
  return n;
}

}  // namespace

const ClassInfo& AdoServer::Class() {
  using S = AdoServer;
  static const ClassInfo& info =
      ClassBuilder<S>("ADOSERVER", &DataServer::Class())
          .init(&S::Init)
          .method("AXIT", &S::Axit)
          .access("NULLASBLANK", [](S& s) { return s.NullAsBlank(); })
          .assign("NULLASBLANK", [](S& s, bool v) { return s.NullAsBlank(v); })
          .method("CLOSE", &S::Close)
          .method(CommitHook(), [](S& s) { return s.Commit(); })
          .method("REQUERY", &S::Requery)
          .access("SOURCE", [](S& s) { return s.Source(); })
          .assign("SOURCE", [](S& s, const Usual& v) { return s.Source(v); })
          .access("USED", &S::Used)
          .access("RECORDSET", &S::RecordSet)
          .access("EOF", &S::EoF)
          .access("BOF", &S::BoF)
          .access("RECNO", [](S& s) { return s.RecNo(); })
          .assign("RECNO", [](S& s, const Usual& v) { return s.RecNo(v); })
          .access("RECCOUNT", &S::RecCount)
          .access("LASTREC", &S::LastRec)
          .access("DELETED", &S::Deleted)
          .method("GOTOP", &S::GoTop)
          .method("GOBOTTOM", &S::GoBottom)
          .method(GoToHook(), [](S& s, const Usual& record) { return s.GoTo(record); })
          .method("SKIP", &S::Skip)
          .method(NotifyHook(), [](S& s, const Usual& code, const Usual& description) {
            return s.Notify(code, description);
          })
          .method("SUSPENDNOTIFICATION", &S::SuspendNotification)
          .method("RESETNOTIFICATION", &S::ResetNotification)
          .method("FIELDGET", &S::FIELDGET)
          .method(FieldInfoHook(), [](S& s, const Usual& kind, const Usual& field) { return s.FieldInfo(kind, field); })
          .method("FIELDSPEC", &S::FieldSpec)
          .access("DBSTRUCT", &S::DBStruct)
          .access("FCOUNT", &S::Fcount)
          .method("ORDERBY", &S::OrderBy)
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoServer::Class);
}

// Lifecycle -------------------------------------------------------------------------------------

void AdoServer::Init(const Usual& source, const Usual& connection, const Usual& cursorType, const Usual& lockType,
                     const Usual& options, const Usual& longNames) {
  DataServer::Init();
  if (IsInstanceOf(connection, names().adoConnection))
    connection_ = dynamic_ref_cast<AdoConnection>(connection.asObject());
  recordSet_ = New<AdoRecordSet>();
  recordSet_->Open(source.isNil() ? Usual("") : source, connectionArg(),
                   cursorType.isNil() ? Usual(int32_t(3)) : cursorType,
                   lockType.isNil() ? Usual(int32_t(1)) : lockType, options.isNil() ? Usual(int32_t(1)) : options);
  used_ = recordSet_->State() == 1;
  longNames_ = longNames.type() == UsualType::Logic ? longNames.asLogic() : true;
  if (used_)
    buildFieldTable();
  else
    clearFieldTable();
  nullAsBlank_ = false;
  RegisterAxit(*this);
}

Usual AdoServer::connectionArg() const { return connection_ ? Usual(connection_) : Usual(Ref<Object>()); }

void AdoServer::Axit() {
  if (!CollectorRunning()) UnRegisterAxit(*this);
  Close();
}

Usual AdoServer::Close() {
  const Usual answer = DataServer::Close();
  if (used_) {
    used_ = false;
    // Sent after Used is cleared: no client hears them unless a subclass overrides them.
    commitSelf();
    notifySelf(AdoRecordSet::kNotifyClose);
  }
  if (recordSet_) {
    recordSet_->Close();
    recordSet_.reset();
  }
  dataFields_ = Usual();
  clients_.clear();
  connection_.reset();
  dbStruct_ = Usual();
  currentOrder_.clear();
  fieldCount_ = 0;
  return answer;
}

void AdoServer::clearFieldTable() {
  fieldCount_ = 0;
  dbStruct_ = Usual();
  dataFields_ = Usual();
}

void AdoServer::buildFieldTable() {
  const Usual structure = Send(*recordSet_, names().dbStruct);
  dbStruct_ = structure.type() == UsualType::Array ? structure : Usual(Array());
  const Array rows = dbStruct_.asArray();
  fieldCount_ = int32_t(rows.size());
  if (fieldCount_ == 0) {
    dataFields_ = Usual();
    return;
  }
  Array fields(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Array row = rows[i].asArray();
    if (!longNames_) row[0] = Usual(Left(row[0].asStringView(), 10));
    const std::string name = RTrim(row[0].asStringView());
    std::string caption = RTrim(row[4].asStringView());
    if (caption.empty()) caption = name;
    auto fieldSpec = New<host::FieldSpec>(row[0], row[1], row[2], row[3]);
    auto label = New<host::HyperLabel>(Usual(Symbol(name)), Usual(caption));
    fields[i] = Usual(New<host::DataField>(Usual(label), Usual(fieldSpec)));
  }
  dataFields_ = Usual(fields);
}

bool AdoServer::Commit() {
  notifySelf(1, Usual(names().commit));
  return true;
}

bool AdoServer::Requery(const Usual& options) {
  if (!used_) return false;
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return false;
  const Ref<AdoRecordSet> rs = recordSet_;
  if (!rs) return false;  // a client closed the server while it was asked
  const std::string text = rs->Source();
  rs->Close();
  rs->Open(Usual(text), connectionArg(), {}, {}, options);
  used_ = rs->State() == 1;
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return false;
  return used_;
}

std::string AdoServer::Source() const { return used_ && recordSet_ ? recordSet_->Source() : std::string(); }

std::string AdoServer::Source(const Usual& source) {
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return {};
  const Ref<AdoRecordSet> rs = recordSet_;
  if (used_) {
    if (rs) rs->Close();
    used_ = false;
    currentOrder_.clear();
  }
  // After Close there is no recordset: a closed server stays closed and answers "".
  if (!rs) return {};
  if (source.isString()) {
    rs->Open(source, connectionArg(), {}, {}, {});
    used_ = rs->State() == 1;
    if (used_)
      buildFieldTable();
    else
      clearFieldTable();
  }
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return {};
  return rs->Source();
}

bool AdoServer::Used() const { return used_; }
Ref<AdoRecordSet> AdoServer::RecordSet() const { return recordSet_; }
bool AdoServer::NullAsBlank() const { return nullAsBlank_; }
bool AdoServer::NullAsBlank(bool value) { return nullAsBlank_ = value; }

// Clients ---------------------------------------------------------------------------------------

bool AdoServer::notifySelf(int32_t code, const Usual& description) {
  if (classInfo().reachesOwn(NotifyHook(), &Class())) return Notify(Usual(code), description);
  const Usual answer = Send(*this, NotifyHook().name(), {Usual(code), description});
  return answer.type() != UsualType::Logic || answer.asLogic();
}

void AdoServer::commitSelf() {
  if (classInfo().reachesOwn(CommitHook(), &Class()))
    Commit();
  else
    Send(*this, CommitHook().name());
}

bool AdoServer::Notify(const Usual& code, const Usual& description) {
  if (!used_ || suspendCount_ != 0) return true;
  return clients_.notify(code, description);
}

int32_t AdoServer::SuspendNotification() { return suspendCount_ = int16_t(suspendCount_ + 1); }
int32_t AdoServer::ResetNotification() { return suspendCount_ = int16_t(suspendCount_ - 1); }

// Navigation ------------------------------------------------------------------------------------

bool AdoServer::move(const Symbol& name, std::initializer_list<Usual> args, int32_t after, const Usual& description) {
  if (!used_) return false;
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return false;
  commitSelf();
  const Ref<AdoRecordSet> rs = recordSet_;  // kept for the move, whatever a client does
  if (!rs) return false;
  const Usual answer = Send(*rs, name, args);
  const bool result = answer.type() != UsualType::Logic || answer.asLogic();
  notifySelf(after, description);
  return result;
}

bool AdoServer::GoTop() { return move(names().goTop, {}, AdoRecordSet::kNotifyTop, {}); }
bool AdoServer::GoBottom() { return move(names().goBottom, {}, AdoRecordSet::kNotifyBottom, {}); }
bool AdoServer::GoTo(const Usual& record) { return move(names().goTo, {record}, AdoRecordSet::kNotifyMoved, {}); }
bool AdoServer::Skip(const Usual& count) { return move(names().skip, {count}, AdoRecordSet::kNotifyMoved, count); }

Usual AdoServer::recordSetAccess(const Symbol& name) {
  return used_ && recordSet_ ? IVarGet(Usual(recordSet_), name) : Usual();
}

bool AdoServer::EoF() {
  const Usual v = recordSetAccess(names().eof);
  return v.isNil() || v.asLogic();
}
bool AdoServer::BoF() {
  const Usual v = recordSetAccess(names().bof);
  return v.isNil() || v.asLogic();
}
int32_t AdoServer::RecNo() { return recordSetAccess(names().recNo).asLong(); }
int32_t AdoServer::RecCount() { return recordSetAccess(names().recCount).asLong(); }
int32_t AdoServer::LastRec() { return recordSetAccess(names().lastRec).asLong(); }
bool AdoServer::Deleted() const { return false; }

int32_t AdoServer::RecNo(const Usual& record) {
  if (!used_) return 0;
  if (classInfo().reachesOwn(GoToHook(), &Class()))
    GoTo(record);
  else
    Send(*this, GoToHook().name(), {record});
  return RecNo();
}

// Fields ----------------------------------------------------------------------------------------

Usual AdoServer::FIELDGET(const Usual& field) {
  if (!used_ || !recordSet_) return {};
  const Usual value = Send(*recordSet_, names().fieldGet, {field});
  if (!value.isNil() || !nullAsBlank_) return value;
  const Usual type = classInfo().reachesOwn(FieldInfoHook(), &Class())
                         ? FieldInfo(Usual(int32_t(2)), field)
                         : Send(*this, FieldInfoHook().name(), {Usual(int32_t(2)), field});
  if (!type.isString()) return {};
  const std::string_view letter = type.asStringView();
  if (letter == "C") return Usual("");
  if (letter == "D") return Usual(Date());
  if (letter == "N") return Usual(int32_t(0));
  return {};
}

Usual AdoServer::FieldInfo(const Usual& kind, const Usual& field) {
  const class DataField* df = fieldAt(fieldPosOf(field));
  if (!df) return {};
  const int64_t k = kind.isNumeric() ? kind.asInt64() : 0;
  const Ref<host::FieldSpec> fieldSpec = df->FieldSpec();
  switch (k) {
    case 1:
      return Usual(df->Name());
    case 2:
      return fieldSpec ? fieldSpec->ValType() : Usual();
    case 3:
      return fieldSpec ? fieldSpec->Length() : Usual();
    case 4:
      return fieldSpec ? fieldSpec->Decimals() : Usual();
    case 5:
      return df->HyperLabel() ? df->HyperLabel()->Caption() : Usual();
    default:
      return {};
  }
}

Ref<host::FieldSpec> AdoServer::FieldSpec(const Usual& field) {
  const class DataField* df = fieldAt(fieldPosOf(field));
  return df ? df->FieldSpec() : Ref<host::FieldSpec>();
}

Usual AdoServer::DBStruct() const {
  return dbStruct_.type() == UsualType::Array ? Usual(dbStruct_.asArray().deepCopy()) : Usual();
}

int32_t AdoServer::Fcount() const { return fieldCount_; }

// Ordering --------------------------------------------------------------------------------------

bool AdoServer::OrderBy(const Usual& order) {
  if (!order.isString()) return false;
  const std::string wanted(AllTrimView(order.asStringView()));
  if (wanted == currentOrder_) return true;
  bool result = false;
  if (used_ && recordSet_) {
    const Ref<AdoRecordSet> rs = recordSet_;
    const std::string base = rs->Source();
    const std::optional<std::string> text = RewriteOrderBy(base, wanted);
    // A text that cannot be reordered soundly is not run at all: the rows, the order in force and
    // the clients stay as they were.
    if (!text) return false;
    rs->Close();
    rs->Open(Usual(*text), connectionArg(), {}, {}, {});
    used_ = rs->State() == 1;
    rs->Source(base);
    result = used_;
  }
  if (used_) currentOrder_ = wanted;
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return false;
  return result;
}
