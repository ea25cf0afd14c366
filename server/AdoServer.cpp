/*
 * Implements the server declared in the header. Class registers each member under the name that
 * late-bound callers use. Init opens a recordset the server owns and builds a field table from its
 * DBSTRUCT. Every navigation goes through move, which asks clients, commits, moves the recordset
 * and then tells them. Notify, Commit, GoTo and FieldInfo are reached through CallOwn, so a
 * subclass override takes part. Requery, Source and OrderBy close and reopen the recordset; each
 * keeps it in a local and checks it again after asking clients, because a client may close the
 * server in the meantime.
 */
#include "server/AdoServer.h"

#include <algorithm>

#include "host/SelfCall.h"
#include "host/classlib/Hooks.h"
#include "recordset/TypeLetter.h"
#include "server/OrderByRewrite.h"

using namespace host;

namespace {

// The recordset's members the server calls by name.
struct Names {
  Symbol eof = Symbol::Permanent("EOF"), bof = Symbol::Permanent("BOF"), recNo = Symbol::Permanent("RECNO"),
         recCount = Symbol::Permanent("RECCOUNT"), lastRec = Symbol::Permanent("LASTREC"),
         goTop = Symbol::Permanent("GOTOP"), goBottom = Symbol::Permanent("GOBOTTOM"),
         goTo = Symbol::Permanent("GOTO"), skip = Symbol::Permanent("SKIP"), fieldGet = Symbol::Permanent("FIELDGET"),
         dbStruct = Symbol::Permanent("DBSTRUCT"), commit = Symbol::Permanent("COMMIT"),
         adoConnection = Symbol::Permanent("ADOCONNECTION");
};
// The symbols are created on the first call, not during static initialization, whose order across
// files is not fixed.
const Names& names() {
  static const Names n;
  return n;
}

// The first n characters of a name: code points when the name is UTF-8, so that a cut never
// splits one (which would make an invalid symbol); bytes otherwise, as 8-bit names count.
std::string_view leadingCharacters(std::string_view name, std::size_t n) {
  std::size_t end = 0;
  // Counts characters, not bytes: for "Größe_Summe1" cut to 10 characters, the two-byte "ö" and
  // "ß" leave end at 12.
  for (std::size_t characters = 0; end < name.size() && characters < n; ++characters) {
    const auto lead = static_cast<unsigned char>(name[end]);
    // The lead byte gives the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4, and a
    // continuation byte, or 0xF8 and above, gives 0.
    const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // On a bad lead byte, or a sequence cut off by the end of the name, the whole name is read as
    // 8-bit and cut at n bytes, not at the characters counted so far.
    if (size == 0 || end + size > name.size()) return name.substr(0, std::min(n, name.size()));
    for (std::size_t k = 1; k < size; ++k)
      if ((static_cast<unsigned char>(name[end + k]) & 0xC0) != 0x80) return name.substr(0, std::min(n, name.size()));
    end += size;
  }
  return name.substr(0, end);
}

}  // namespace

// The table is built once, on the first call. Each access/assign pair gives one property its read
// and its write. The hooks:: names are the same ones passed to CallOwn below, so an override
// registered under them is what those calls reach.
const ClassInfo& AdoServer::Class() {
  using S = AdoServer;
  static const ClassInfo& info =
      ClassBuilder<S>("ADOSERVER", &DataServer::Class())
          .init(&S::Init)
          .method("AXIT", &S::Axit)
          .access("NULLASBLANK", [](S& s) { return s.NullAsBlank(); })
          .assign("NULLASBLANK", [](S& s, bool v) { return s.NullAsBlank(v); })
          .method("CLOSE", &S::Close)
          .method(hooks::Commit(), [](S& s) { return s.Commit(); })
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
          .method(hooks::GoTo(), [](S& s, const Usual& record) { return s.GoTo(record); })
          .method("SKIP", &S::Skip)
          .method(hooks::Notify(), [](S& s, const Usual& code, const Usual& description) {
            return s.Notify(code, description);
          })
          .method("SUSPENDNOTIFICATION", &S::SuspendNotification)
          .method("RESETNOTIFICATION", &S::ResetNotification)
          .method("FIELDGET", &S::FIELDGET)
          .method("ISNULL", &S::IsNull)
          .method("FIELDTEXT",
                  [](S& s, const Usual& field) {
                    // FieldText gives no text while the server is closed, and late-bound callers
                    // then get NIL.
                    const std::optional<std::string_view> text = s.FieldText(field);
                    return text ? Usual(*text) : Usual();
                  })
          .method(hooks::FieldInfo(), [](S& s, const Usual& kind, const Usual& field) { return s.FieldInfo(kind, field); })
          .method("FIELDSPEC", &S::FieldSpec)
          .access("DBSTRUCT", &S::DBStruct)
          .access("FCOUNT", &S::Fcount)
          .method("ORDERBY", &S::OrderBy)
          .build();
  return info;
}

namespace {
// Registers the class during static initialization; Class is passed without being called.
const ClassRegistrar registrar(AdoServer::Class);
}

// Lifecycle -------------------------------------------------------------------------------------

void AdoServer::Init(const Usual& source, const Usual& connection, const Usual& cursorType, const Usual& lockType,
                     const Usual& options, const Usual& longNames) {
  DataServer::Init();
  // A connection argument of any other kind is ignored. connection_ then stays empty, and
  // connectionArg passes a null object.
  if (IsInstanceOf(connection, names().adoConnection))
    connection_ = dynamic_ref_cast<AdoConnection>(connection.asObject());
  recordSet_ = New<AdoRecordSet>();
  recordSet_->Open(source.isNil() ? Usual("") : source, connectionArg(),
                   cursorType.isNil() ? Usual(int32_t(3)) : cursorType,
                   lockType.isNil() ? Usual(int32_t(1)) : lockType, options.isNil() ? Usual(int32_t(1)) : options);
  // A failed open leaves the recordset allocated, but the server is unused and its field table is
  // empty.
  used_ = recordSet_->State() == AdoRecordSet::kStateOpen;
  // Any longNames that is not a logic, NIL included, keeps full names.
  longNames_ = longNames.type() == UsualType::Logic ? longNames.asLogic() : true;
  if (used_)
    buildFieldTable();
  else
    clearFieldTable();
  nullAsBlank_ = false;
  // Registered so that Axit runs at end of life if Close was never called.
  RegisterAxit(*this);
}

Usual AdoServer::connectionArg() const { return connection_ ? Usual(connection_) : Usual(Ref<Object>()); }

void AdoServer::Axit() {
  // Unregisters only outside a collector run; Close runs in both cases.
  if (!CollectorRunning()) UnRegisterAxit(*this);
  Close();
}

Usual AdoServer::Close() {
  const KeepAlive alive(*this);  // a client let go of may hold the last reference to the server
  // The base's Close runs first, and its answer is what this Close returns.
  const Usual answer = DataServer::Close();
  if (used_) {
    used_ = false;
    // Sent after Used is cleared: no client hears them unless a subclass overrides them.
    commitSelf();
    notifySelf(AdoRecordSet::kNotifyClose);
  }
  // A second Close finds recordSet_ empty and used_ false, so only the resets below run again.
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

// Compares the recordset's current DBSTRUCT with the stored one: the row count, column 2 (the
// type) and column 5 (the full name). A structure that is not an array on either side counts as
// changed.
bool AdoServer::sameColumns() {
  const Usual now = Send(*recordSet_, names().dbStruct);
  if (now.type() != UsualType::Array || dbStruct_.type() != UsualType::Array) return false;
  const Array fresh = now.asArray(), kept = dbStruct_.asArray();
  if (fresh.size() != kept.size()) return false;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const Array a = fresh[i].asArray(), b = kept[i].asArray();
    // Column 5 keeps the whole name, also where column 1 was cut.
    if (a.size() < 5 || b.size() < 5 || a[4].asStringView() != b[4].asStringView() ||
        a[1].asStringView() != b[1].asStringView())
      return false;
  }
  return true;
}

void AdoServer::buildFieldTable() {
  const Usual structure = Send(*recordSet_, names().dbStruct);
  // A structure that is not an array becomes an empty array, so fieldCount_ is 0 and the server
  // has no fields.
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
    // Only column 1 is cut. With long names off, "CUSTOMER_NUMBER" becomes the symbol CUSTOMER_N,
    // while column 5 keeps the full name as its caption.
    if (!longNames_) row[0] = Usual(leadingCharacters(row[0].asStringView(), 10));
    const std::string name = RTrim(row[0].asStringView());
    std::string caption = RTrim(row[4].asStringView());
    // A blank column 5 falls back to the name, possibly cut, so the caption is then CUSTOMER_N
    // too.
    if (caption.empty()) caption = name;
    auto fieldSpec = New<host::FieldSpec>(row[0], row[1], row[2], row[3]);
    auto label = New<host::HyperLabel>(Usual(Symbol(name)), Usual(caption));
    fields[i] = Usual(New<host::DataField>(Usual(label), Usual(fieldSpec)));
  }
  dataFields_ = Usual(fields);
}

bool AdoServer::Commit() {
  // Commit writes nothing itself: it tells clients with code 1 and the COMMIT symbol, and always
  // answers TRUE.
  notifySelf(1, Usual(names().commit));
  return true;
}

bool AdoServer::Requery(const Usual& options) {
  if (!used_) return false;
  const KeepAlive alive(*this);
  // A client that refuses here stops the requery with the recordset left untouched.
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return false;
  const Ref<AdoRecordSet> rs = recordSet_;
  if (!rs) return false;  // a client closed the server while it was asked
  const std::string text = rs->Source();
  rs->Close();
  // The same source text is reopened with only the options passed. Cursor and lock types go as
  // NIL, not as Init's defaults.
  rs->Open(Usual(text), connectionArg(), {}, {}, options);
  used_ = rs->State() == AdoRecordSet::kStateOpen;
  // The table's columns may have changed since the field table was built (an ALTER TABLE):
  // values must never be read under another column's name.
  if (used_ && !sameColumns()) buildFieldTable();
  // A refused reset makes Requery answer FALSE even though the recordset was reopened.
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return false;
  return used_;
}

std::string AdoServer::Source() const { return used_ && recordSet_ ? recordSet_->Source() : std::string(); }

std::string AdoServer::Source(const Usual& source) {
  const KeepAlive alive(*this);
  // A refusal leaves the old source open and answers empty text.
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return {};
  const Ref<AdoRecordSet> rs = recordSet_;
  if (used_) {
    if (rs) rs->Close();
    used_ = false;
    // The order in force belonged to the old source, so it is forgotten.
    currentOrder_.clear();
  }
  // After Close there is no recordset: a closed server stays closed and answers "".
  if (!rs) return {};
  // A source that is not a string only closes the server: nothing is reopened.
  if (source.isString()) {
    rs->Open(source, connectionArg(), {}, {}, {});
    used_ = rs->State() == AdoRecordSet::kStateOpen;
    if (used_)
      buildFieldTable();
    else
      clearFieldTable();
  }
  // Notify answers TRUE while the server is unused, so after a failed open this step does not
  // refuse.
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return {};
  return rs->Source();
}

bool AdoServer::Used() const { return used_; }
Ref<AdoRecordSet> AdoServer::RecordSet() const { return recordSet_; }
bool AdoServer::NullAsBlank() const { return nullAsBlank_; }
bool AdoServer::NullAsBlank(bool value) { return nullAsBlank_ = value; }

// Clients ---------------------------------------------------------------------------------------

bool AdoServer::notifySelf(int32_t code, const Usual& description) {
  const Usual answer =
      CallOwn(*this, Class(), hooks::Notify(), [&] { return Notify(Usual(code), description); }, code, description);
  // Any answer that is not a logic, NIL included, counts as consent; only a logic FALSE refuses.
  return answer.type() != UsualType::Logic || answer.asLogic();
}

void AdoServer::commitSelf() { CallOwn(*this, Class(), hooks::Commit(), [&] { return Commit(); }); }

bool AdoServer::Notify(const Usual& code, const Usual& description) {
  // Notifications are dropped, with TRUE as the answer, while the server is unused, suspended or
  // has no clients.
  if (!used_ || suspendCount_ != 0 || clients_.empty()) return true;
  const KeepAlive alive(*this);
  return clients_.notify(code, description);
}

// The count is a signed 16-bit value. Notify stays silent until the count is back to exactly 0, so
// a ResetNotification without a matching suspend makes it negative and silences clients too.
int32_t AdoServer::SuspendNotification() { return suspendCount_ = int16_t(suspendCount_ + 1); }
int32_t AdoServer::ResetNotification() { return suspendCount_ = int16_t(suspendCount_ - 1); }

// Navigation ------------------------------------------------------------------------------------

bool AdoServer::move(const Symbol& name, std::initializer_list<Usual> args, int32_t after, const Usual& description) {
  if (!used_) return false;
  const KeepAlive alive(*this);
  // The order is fixed: ask with kNotifyBeforeMove, commit through commitSelf (code 1), move the
  // recordset, then tell clients.
  if (!notifySelf(AdoRecordSet::kNotifyBeforeMove)) return false;
  commitSelf();
  const Ref<AdoRecordSet> rs = recordSet_;  // kept for the move, whatever a client does
  if (!rs) return false;
  const Usual answer = Send(*rs, name, args);
  // Same rule as notifySelf: only a logic FALSE from the recordset counts as a failed move.
  const bool result = answer.type() != UsualType::Logic || answer.asLogic();
  // The answer to the after-notification is ignored, because the move has already happened.
  notifySelf(after, description);
  return result;
}

bool AdoServer::GoTop() { return move(names().goTop, {}, AdoRecordSet::kNotifyTop, {}); }
bool AdoServer::GoBottom() { return move(names().goBottom, {}, AdoRecordSet::kNotifyBottom, {}); }
bool AdoServer::GoTo(const Usual& record) { return move(names().goTo, {record}, AdoRecordSet::kNotifyMoved, {}); }
// Skip passes its count as the description, so clients learn how far the move went.
bool AdoServer::Skip(const Usual& count) { return move(names().skip, {count}, AdoRecordSet::kNotifyMoved, count); }

Usual AdoServer::recordSetAccess(const Symbol& name) {
  return used_ && recordSet_ ? IVarGet(Usual(recordSet_), name) : Usual();
}

bool AdoServer::EoF() {
  const Usual v = recordSetAccess(names().eof);
  // NIL counts as TRUE, so a closed server reports both EoF and BoF.
  return v.isNil() || v.asLogic();
}
bool AdoServer::BoF() {
  const Usual v = recordSetAccess(names().bof);
  return v.isNil() || v.asLogic();
}
int32_t AdoServer::RecNo() { return recordSetAccess(names().recNo).asLong(); }
int32_t AdoServer::RecCount() { return recordSetAccess(names().recCount).asLong(); }
int32_t AdoServer::LastRec() { return recordSetAccess(names().lastRec).asLong(); }
// Rows of a query result are never reported as deleted here.
bool AdoServer::Deleted() const { return false; }

int32_t AdoServer::RecNo(const Usual& record) {
  if (!used_) return 0;
  const KeepAlive alive(*this);
  // Setting RECNO goes through the GoTo hook, so an override of GoTo and its notifications take
  // part. The answer is the record number actually reached, not the one asked for.
  CallOwn(*this, Class(), hooks::GoTo(), [&] { return GoTo(record); }, record);
  return RecNo();
}

// Fields ----------------------------------------------------------------------------------------

Usual AdoServer::FIELDGET(const Usual& field) {
  if (!used_ || !recordSet_) return {};
  const KeepAlive alive(*this);  // the recordset's FIELDGET, and FieldInfo, may be overridden
  const Usual value = Send(*recordSet_, names().fieldGet, {field});
  // Values that are not NIL pass through unchanged, and so does NIL when NullAsBlank is off.
  if (!value.isNil() || !nullAsBlank_) return value;
  // The blank is chosen by the field's type from FieldInfo, called through the hook so that an
  // override's type applies.
  const Usual type =
      CallOwn(*this, Class(), hooks::FieldInfo(), [&] { return FieldInfo(Usual(kFieldInfoType), field); },
              kFieldInfoType, field);
  if (!type.isString()) return {};
  // A NULL in a Text column reads as "", in a Date column as an empty Date, and in a Number column
  // as 0. Unknown letters fall to Object and give NIL.
  switch (TypeLetterOf(type.asStringView()).value_or(TypeLetter::Object)) {
    case TypeLetter::Text:
      return Usual("");
    case TypeLetter::Date:
      return Usual(Date());
    case TypeLetter::Number:
      return Usual(int32_t(0));
    case TypeLetter::Object:
      break;
  }
  return {};
}

bool AdoServer::IsNull(const Usual& field) {
  if (!used_ || !recordSet_) return false;
  // The reference is copied so that the recordset lives through the call.
  const Ref<AdoRecordSet> rs = recordSet_;
  return rs->IsNull(field);
}

std::optional<std::string_view> AdoServer::FieldText(const Usual& field) {
  if (!used_ || !recordSet_) return std::nullopt;
  const Ref<AdoRecordSet> rs = recordSet_;
  return rs->FieldText(field);
}

Usual AdoServer::FieldInfo(const Usual& kind, const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  if (!df) return {};
  // A kind that is not numeric becomes 0, which falls to default and gives NIL.
  const int64_t k = kind.isNumeric() ? kind.asInt64() : 0;
  const Ref<host::FieldSpec> fieldSpec = df->FieldSpec();
  switch (k) {
    case kFieldInfoName:
      return Usual(df->Name());
    case kFieldInfoType:
      return fieldSpec ? fieldSpec->ValType() : Usual();
    case kFieldInfoLength:
      return fieldSpec ? fieldSpec->Length() : Usual();
    case kFieldInfoDecimals:
      return fieldSpec ? fieldSpec->Decimals() : Usual();
    case kFieldInfoCaption:
      return df->HyperLabel() ? df->HyperLabel()->Caption() : Usual();
    default:
      return {};
  }
}

Ref<host::FieldSpec> AdoServer::FieldSpec(const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  return df ? df->FieldSpec() : Ref<host::FieldSpec>();
}

Usual AdoServer::DBStruct() const {
  // A deep copy, so callers cannot change the stored structure that sameColumns compares against.
  return dbStruct_.type() == UsualType::Array ? Usual(dbStruct_.asArray().deepCopy()) : Usual();
}

int32_t AdoServer::Fcount() const { return fieldCount_; }

// Ordering --------------------------------------------------------------------------------------

bool AdoServer::OrderBy(const Usual& order) {
  if (!order.isString()) return false;
  // Surrounding blanks are ignored, so " name " and "name" count as the same order.
  const std::string wanted(AllTrimView(order.asStringView()));
  // A repeated order, or an empty one while none is recorded, returns TRUE at once without
  // requerying, even on a closed server.
  if (wanted == currentOrder_) return true;
  const KeepAlive alive(*this);
  bool result = false;
  if (used_ && recordSet_) {
    const Ref<AdoRecordSet> rs = recordSet_;
    // The base text is kept so the recordset's source can be set back to it after the rewritten
    // text is opened.
    const std::string base = rs->Source();
    const std::optional<std::string> text = RewriteOrderBy(base, wanted);
    // A text that cannot be reordered soundly is not run at all: the rows, the order in force and
    // the clients stay as they were.
    if (!text) return false;
    rs->Close();
    rs->Open(Usual(*text), connectionArg(), {}, {}, {});
    used_ = rs->State() == AdoRecordSet::kStateOpen;
    // The source reads again as the text before the rewrite, so the next OrderBy rewrites that
    // text instead of the sorted one.
    rs->Source(base);
    result = used_;
  }
  // The order is recorded only while the server is open; after a failed open, or on a closed
  // server, the old order stays.
  if (used_) currentOrder_ = wanted;
  // While the server is unused, Notify answers TRUE without telling anyone, so result alone
  // decides the answer.
  if (!notifySelf(AdoRecordSet::kNotifyReset)) return false;
  return result;
}
