#include "recordset/AdoRecordSet.h"

#include <mysql.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <limits>
#include <typeinfo>
#include <utility>

#include "connection/AdoConnection.h"
#include "connection/ClientHandles.h"
#include "connection/sqltext/Text.h"
#include "host/Pack.h"
#include "host/SelfCall.h"
#include "host/classlib/DataField.h"
#include "host/classlib/Hooks.h"
#include "recordset/ColumnConversion.h"
#include "recordset/FieldNames.h"
#include "recordset/StoredRows.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

const Symbol& AdoConnectionName() {
  static const Symbol name = Symbol::Permanent("ADOCONNECTION");
  return name;
}

constexpr const char* kBadFieldCount = "Ошибка программиста: неверно определено число полей.";
constexpr const char* kBadRowCount = "Ошибка программиста: неверно определено число строк.";

// The integer kinds: what the movements and the block reads accept as a count or a position.
bool isInteger(const Usual& u) noexcept {
  const UsualType t = u.type();
  return t == UsualType::Long || t == UsualType::DWord || t == UsualType::Int64;
}

// Row counts that do not fit a signed 32-bit number count no rows.
int32_t rowCountOf(uint64_t rows) noexcept {
  return rows <= uint64_t(std::numeric_limits<int32_t>::max()) ? int32_t(rows) : 0;
}

// Positions far outside the result stay far outside it instead of wrapping round into it.
int64_t addClamped(int64_t a, int64_t b) noexcept {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t subtractClamped(int64_t a, int64_t b) noexcept {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Usual sizeValue(uint64_t v) {
  return v > uint64_t(std::numeric_limits<int32_t>::max()) ? Usual(double(v)) : Usual(int32_t(v));
}

}  // namespace

const ClassInfo& AdoRecordSet::Class() {
  using R = AdoRecordSet;
  static const ClassInfo& info =
      ClassBuilder<R>("ADORECORDSET", &AdoAdo::Class())
          .init(&R::Init)
          .method("OPEN", &R::Open)
          .method("CLOSE", &R::Close)
          .access("SOURCE", [](R& r) { return r.Source(); })
          .assign("SOURCE", [](R& r, std::string_view v) { return r.Source(v); })
          .access("ACTIVECONNECTION", [](R& r) { return r.ActiveConnection(); })
          .assign("ACTIVECONNECTION", [](R& r, const Usual& v) { return r.ActiveConnection(v); })
          .access("STATE", &R::State)
          .access("CURSORTYPE", &R::CursorType)
          .access("LOCKTYPE", &R::LockType)
          .method("__SETACTIVECONNECTIONOBJECT", &R::__SetActiveConnectionObject)
          .method("__SETACTIVECONNECTIONSTRING", &R::__SetActiveConnectionString)
          .method("UNREGISTERCLIENT", &R::UnRegisterClient)
          .method("__USEDATA",
                  [](R& r, void* result, uint32_t fields, const Usual& rows) {
                    // A count the host cannot hold as a 32-bit number counts no rows.
                    const bool fits = rows.isNumeric() && rows.asFloat() >= 0 &&
                                      rows.asFloat() <= double(std::numeric_limits<uint32_t>::max());
                    return r.__UseData(result, fields, fits ? uint32_t(rows.asInt64()) : 0);
                  })
          .method("__READROW", &R::__ReadRow)
          .method("__DATA", &R::__Data)
          .method(hooks::GoTop(), [](R& r) { return r.GoTop(); })
          .method(hooks::GoBottom(), [](R& r) { return r.GoBottom(); })
          .method(hooks::GoTo(), [](R& r, const Usual& row) { return r.GoTo(row); })
          .method(hooks::Skip(), [](R& r, const Usual& count) { return r.Skip(count); })
          .method("MOVE", &R::Move)
          .method("MOVEFIRST", &R::MoveFirst)
          .method("MOVELAST", &R::MoveLast)
          .method("MOVEPREVIOUS", &R::MovePrevious)
          .method("MOVENEXT", &R::MoveNext)
          .access("BOF", &R::BoF)
          .access("EOF", &R::EoF)
          .access("RECNO", &R::RecNo)
          .access("LASTREC", &R::LastRec)
          .access("RECCOUNT", &R::RecCount)
          .access("RECORDCOUNT", &R::RecordCount)
          .access("USED", &R::Used)
          .access("DELETED", &R::Deleted)
          .method(hooks::FieldPos(), [](R& r, const Usual& field) { return r.FieldPos(field); })
          .method("FIELDGET", &R::FIELDGET)
          .method("ISNULL", &R::IsNull)
          .method("FIELDTEXT",
                  [](R& r, const Usual& field) {
                    const std::optional<std::string_view> text = r.FieldText(field);
                    return text ? Usual(*text) : Usual();
                  })
          .method("FIELDSYM", &R::FieldSym)
          .method("FIELDSPEC", &R::FieldSpec)
          .access("DBSTRUCT", &R::DbStruct)
          .access("DATA", &R::Data)
          .method("GETROWS", &R::GetRows)
          .access("FIELDCOUNT", &R::FieldCount)
          .method(hooks::Notify(), [](R& r, const Usual& code, const Usual& description) {
            return r.Notify(code, description);
          })
          .method("REGISTERCLIENT", &R::RegisterClient)
          .method("SUSPENDNOTIFICATION", &R::SuspendNotification)
          .method("RESETNOTIFICATION", &R::ResetNotification)
          .access("CLIENTS", &R::Clients)
          .access("CLIENTCOUNT", &R::ClientCount)
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoRecordSet::Class);
}

void AdoRecordSet::Init(const Usual&, const Usual&, const Usual&) { AdoAdo::Init(); }

AdoRecordSet::AdoRecordSet() : rows_(std::make_unique<StoredRows>()) {}

AdoRecordSet::~AdoRecordSet() { freeResult(); }

st_mysql_res* AdoRecordSet::ResultHandle() const noexcept { return rows_->Result(); }

// Inline: a walk reads every value through them.
inline bool AdoRecordSet::Row::isNull(std::size_t field) const noexcept {
  assert(texts);
  return texts[field] == nullptr;
}

inline std::string_view AdoRecordSet::Row::text(std::size_t field) const noexcept {
  assert(texts && lengths);
  const char* t = texts[field];
  return t ? std::string_view(t, lengths[field]) : std::string_view();
}

inline bool AdoRecordSet::readRow(uint32_t index) {
  row_ = Row();  // none, also when the read raises
  row_.texts = rows_->Read(index, row_.lengths);
  return bool(row_);
}

// Lifecycle -------------------------------------------------------------------------------------

void AdoRecordSet::Destroy() {
  const KeepAlive alive(*this);  // letting the clients go may let go of this recordset
  AdoAdo::Destroy();
  freeResult();
  connection_.reset();
  connectionString_.clear();
  source_.clear();
  dbStruct_ = Array();
  fieldCache_ = Array();
  columns_.clear();
  names_.reset();
  clients_.clear();
}

void AdoRecordSet::freeResult() noexcept {
  rows_->Reset();
  row_ = Row();
}

void AdoRecordSet::closeResult(bool keepSource) {
  const KeepAlive alive(*this);
  // A client told of the close may close the recordset itself: that close is the same one, and
  // telling the clients again would never end.
  if (!clients_.empty() && !closing_) {
    closing_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }  // also when a client's runtime error ends the telling
    } done{closing_};
    notifySelf(kNotifyClose);
  }
  freeResult();
  lastError_.reset();
  if (!keepSource) source_.clear();
  fieldCount_ = 0;
  // Neither array has left the recordset (DbStruct answers a copy): emptied in place, they keep
  // their storage for the next load.
  dbStruct_.clear();
  fieldCache_.clear();
  columns_.clear();
  names_.reset();
  recNo_ = 1;
  recordCount_ = 0;
  bof_ = eof_ = true;
  suspendCount_ = 0;
  clients_.clear();
  clientCount_ = 0;
  state_ = kStateClosed;
}

void AdoRecordSet::Close() { closeResult(false); }

void AdoRecordSet::Open(const Usual& source, const Usual& connection, const Usual& cursorType,
                        const Usual& lockType, const Usual& options) {
  const KeepAlive alive(*this);  // the connection is called, and the close tells the clients
  if (state_ != kStateClosed) {
    Close();
    return;
  }
  std::string text;
  if (source.isNil())
    text = source_;
  else if (source.isString())
    text = AllTrimView(source.asStringView());
  else
    return;
  text.resize(sqltext::WithoutTerminator(text).size());
  if (text.empty()) return;

  Ref<AdoConnection> conn;
  if (connection.isNil())
    conn = dynamic_ref_cast<AdoConnection>(connection_);
  else if (IsInstanceOf(connection, AdoConnectionName()))
    conn = dynamic_ref_cast<AdoConnection>(connection.asObject());
  else
    return;
  if (!conn || !conn->ReadyForStatement()) return;

  auto pick = [](const Usual& given, int32_t absent, std::initializer_list<int32_t> accepted, int32_t otherwise) {
    if (given.isNil()) return absent;
    if (!isInteger(given)) return otherwise;
    const int64_t v = given.asInt64();
    return std::find(accepted.begin(), accepted.end(), v) != accepted.end() ? int32_t(v) : otherwise;
  };
  const int32_t newCursorType =
      pick(cursorType, cursorType_,
           {kCursorUnspecified, kCursorForwardOnly, kCursorKeyset, kCursorDynamic, kCursorStatic}, kCursorForwardOnly);
  const int32_t newLockType =
      pick(lockType, lockType_, {kLockUnspecified, kLockReadOnly, kLockPessimistic, kLockOptimistic, kLockBatchOptimistic},
           kLockReadOnly);
  pick(options, 8, {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}, 8);  // no effect

  Array query = conn->__Query(text);
  if (query.size() < 3 || query[0].type() != UsualType::Ptr) return;
  StoredResult result(static_cast<MYSQL_RES*>(query[0].asPtr()));
  const uint32_t fields = query[1].isNumeric() ? uint32_t(query[1].asInt64()) : 0;
  if (!result || fields == 0) return;  // a result without fields is freed all the same
  if (conn.get() != connection_.get()) {
    connection_ = conn;
    connectionString_ = conn->ConnectionString();
  }
  const int64_t rows = query[2].isNumeric() ? query[2].asInt64() : 0;
  __UseData(result.release(), fields, rows >= 0 && rows <= int64_t(std::numeric_limits<uint32_t>::max()) ? uint32_t(rows) : 0);
  cursorType_ = newCursorType;
  lockType_ = newLockType;
  source_ = std::move(text);
}

std::string AdoRecordSet::Source() const { return source_; }

std::string AdoRecordSet::Source(std::string_view text) {
  source_ = AllTrimView(text);
  return source_;
}

Ref<Object> AdoRecordSet::ActiveConnection() const { return connection_; }

Usual AdoRecordSet::ActiveConnection(const Usual& value) {
  if (value.isString()) {
    connection_.reset();
    connectionString_ = AllTrimView(value.asStringView());
    return Usual(connectionString_);
  }
  if (auto conn = IsInstanceOf(value, AdoConnectionName()) ? dynamic_ref_cast<AdoConnection>(value.asObject())
                                                            : Ref<AdoConnection>()) {
    connection_ = conn;
    connectionString_ = conn->ConnectionString();
    return value;
  }
  return {};
}

int32_t AdoRecordSet::State() const { return state_; }
int32_t AdoRecordSet::CursorType() const { return cursorType_; }
int32_t AdoRecordSet::LockType() const { return lockType_; }

Ref<Object> AdoRecordSet::__SetActiveConnectionObject(Ref<Object> connection) {
  connection_ = std::move(connection);
  return connection_;
}

std::string AdoRecordSet::__SetActiveConnectionString(std::string_view connectionString) {
  connectionString_ = AllTrimView(connectionString);
  return connectionString_;
}

bool AdoRecordSet::UnRegisterClient(const Usual& client, const Usual& closeWhenLast) {
  const KeepAlive alive(*this);  // the client let go of may hold the last reference to this
  if (!clients_.remove(client)) return false;
  clientCount_ = int32_t(clients_.size());
  const bool close = closeWhenLast.isNil() || (closeWhenLast.type() == UsualType::Logic && closeWhenLast.asLogic());
  if (close && clientCount_ == 0) Close();
  return true;
}

// Loading ---------------------------------------------------------------------------------------

bool AdoRecordSet::__UseData(void* result, uint32_t fieldCount, uint32_t rowCount) {
  // Ours from here, whatever happens: freed when it has no fields, or when a client told of
  // the close that begins a load raises.
  StoredResult taken(static_cast<MYSQL_RES*>(result));
  const KeepAlive alive(*this);  // the close that begins a load tells the clients
  closeResult(true);
  if (!taken || fieldCount == 0) return false;
  rows_->Take(std::move(taken));
  fieldCount_ = fieldCount;
  recordCount_ = rowCountOf(rowCount);
  mysql_field_seek(rows_->Result(), 0);

  Symbol modeTimeStamp, modeDateTime;
  if (auto* conn = dynamic_cast<AdoConnection*>(connection_.get())) {
    modeTimeStamp = conn->__ModeTimeStamp();
    modeDateTime = conn->__ModeDateTime();
  }

  columns_.resize(fieldCount);

  for (uint32_t i = 0; i < fieldCount; ++i) {
    const MYSQL_FIELD* f = mysql_fetch_field(rows_->Result());
    if (!f) {
      Close();
      recordError(kBadFieldCount);
      return false;
    }
    columns_[i] = ColumnConversion(f->type, f->length, f->decimals, f->flags, modeTimeStamp, modeDateTime);
  }
  names_ = FieldNames::Of(mysql_fetch_fields(rows_->Result()), fieldCount);

  recNo_ = 1;
  if (recordCount_ <= 0) {
    recordCount_ = 0;
    bof_ = eof_ = true;
  } else {
    bof_ = eof_ = false;
  }
  state_ = kStateLoading;
  if (__ReadRow(false) || !lastError_) {
    state_ = kStateOpen;
    return true;
  }
  Ref<Object> error = lastError_;
  Close();
  lastError_ = error;
  return false;
}

void AdoRecordSet::setRowFailed() {
  row_ = Row();
  recordError(kBadRowCount);
}

bool AdoRecordSet::__ReadRow(bool seek) {
  row_ = Row();
  if (eof_) return true;
  if (state_ == kStateClosed || !*rows_) return false;
  if (seek && cursorType_ == kCursorForwardOnly) return false;
  int64_t index = int64_t(recNo_) - 1;
  if (index < 0) {
    index = 0;
    recNo_ = 1;
    bof_ = true;
  }
  if (index > int64_t(recordCount_) - 1) {
    recNo_ = recordCount_ + 1;
    eof_ = true;
    return false;
  }
  // With or without seek, the row read is the one at RecNo.
  if (!readRow(uint32_t(index))) {
    setRowFailed();
    return false;
  }
  return true;
}

Array AdoRecordSet::__Data(int32_t start, uint32_t count, const Array& fields) {
  if (!*rows_ || start < 1 || start > recordCount_ || count == 0 || fields.empty()) return Array();
  // The field numbers, checked: a number outside the result would read outside the row.
  std::vector<uint32_t> selected;
  std::vector<ColumnConversion::Block> converters;
  std::vector<std::pair<uint32_t, const ColumnConversion*>> packing;  // the columns that may use the pack
  selected.reserve(fields.size());
  converters.reserve(fields.size());
  for (const Usual& f : fields) {
    const int64_t n = f.isNumeric() ? f.asInt64() : 0;
    if (n < 1 || n > int64_t(columns_.size())) return Array();
    const ColumnConversion& column = columns_[std::size_t(n - 1)];
    selected.push_back(uint32_t(n - 1));
    converters.push_back(column.block());
    if (column.mayPack()) packing.emplace_back(uint32_t(n - 1), &column);
  }

  // Rows are converted as they are read: each value once, by its column's routine, while the
  // row's texts are at hand in the stored result. Each row is one allocation, elements and all,
  // and its strings and date-time objects share one more.
  Array out = Array::WithRoom(std::min<std::size_t>(count, std::size_t(recordCount_ - start) + 1));
  auto take = [&] {
    std::size_t room = 0;
    for (const auto& [cell, column] : packing) room += column->packRoom(row_.text(cell));
    Pack pack(room);
    Array row = Array::WithRoom(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i)
      row.push_back(converters[i](row_.text(selected[i]), pack));
    out.push_back(Usual(std::move(row)));
  };
  uint32_t done = 0;
  if (recNo_ == start && row_) {
    take();
    ++recNo_;
    ++done;
  } else {
    recNo_ = start;
  }
  for (; done < count; ++done) {
    // The rows follow one another: after the first, each read is a fetch without a seek.
    if (!readRow(uint32_t(recNo_ - 1))) {
      setRowFailed();
      return Array();
    }
    take();
    ++recNo_;
  }
  row_ = Row();

  if (recordCount_ != 0) {
    if (recNo_ < 1) recNo_ = 1;
    bof_ = false;
    if (recNo_ > recordCount_ + 1) recNo_ = recordCount_ + 1;
    eof_ = recNo_ > recordCount_;
  } else {
    bof_ = eof_ = true;
    recNo_ = 1;
  }
  __ReadRow(false);
  return out;
}

// Navigation ------------------------------------------------------------------------------------

template <class Place>
bool AdoRecordSet::move(int32_t after, const Usual& description, Place place) {
  const KeepAlive alive(*this);
  if (!notifySelf(kNotifyBeforeMove)) return false;
  bool result = false;
  try {
    const bool seek = place();
    result = __ReadRow(seek);
    notifySelf(after, description);
  } catch (const RuntimeError& e) {
    // A runtime error inside the move ends it: it is kept as the recordset's error, and no
    // after-move notification follows.
    lastError_ = e.error();
  }
  return result;
}

bool AdoRecordSet::GoTop() {
  if (cursorType_ == kCursorForwardOnly) return false;
  return move(kNotifyTop, {}, [&] {
    const int32_t count = *rows_ ? recordCount_ : 0;
    recNo_ = 1;
    bof_ = eof_ = count == 0;
    return true;
  });
}

bool AdoRecordSet::GoBottom() {
  if (cursorType_ == kCursorForwardOnly) return false;
  return move(kNotifyBottom, {}, [&] {
    const int32_t count = *rows_ ? recordCount_ : 0;
    recNo_ = count == 0 ? 1 : count;
    bof_ = eof_ = count == 0;
    return true;
  });
}

bool AdoRecordSet::GoTo(const Usual& row) {
  if (!row.isNil() && !isInteger(row)) return false;
  if (cursorType_ == kCursorForwardOnly) return false;
  const int64_t target = row.isNil() ? 1 : row.asInt64();
  bool inside = false;
  const bool moved = move(kNotifyMoved, {}, [&] {
    const int32_t count = *rows_ ? recordCount_ : 0;
    if (count == 0 || target < 1) {
      recNo_ = 1;
      bof_ = eof_ = true;
    } else if (target > count) {
      recNo_ = count + 1;
      bof_ = eof_ = true;
    } else {
      recNo_ = int32_t(target);
      bof_ = eof_ = false;
      inside = true;
    }
    return true;
  });
  return moved && inside;
}

bool AdoRecordSet::Skip(const Usual& count) {
  if (!count.isNil() && !isInteger(count)) return false;
  int64_t step = count.isNil() ? 0 : count.asInt64();
  if (step == 0) step = 1;
  if (cursorType_ == kCursorForwardOnly && step != 1) return false;
  bool inside = false;
  const Usual description = step >= std::numeric_limits<int32_t>::min() && step <= std::numeric_limits<int32_t>::max()
                                ? Usual(int32_t(step))
                                : Usual(step);
  const bool moved = move(kNotifyMoved, description, [&] {
    const int32_t rows = *rows_ ? recordCount_ : 0;
    const int64_t target = addClamped(recNo_, step);
    if (rows == 0) {
      recNo_ = 1;
      bof_ = eof_ = true;
    } else if (target < 1) {
      recNo_ = 1;
      bof_ = true;
      eof_ = false;
    } else if (target > rows) {
      recNo_ = rows + 1;
      bof_ = false;
      eof_ = true;
    } else {
      recNo_ = int32_t(target);
      bof_ = eof_ = false;
      inside = true;
    }
    // One step forward reads on from where the result stands; anything else positions.
    return eof_ || step != 1;
  });
  return moved && inside;
}

void AdoRecordSet::Move(const Usual& count, const Usual& start) {
  if (cursorType_ == kCursorForwardOnly || !isInteger(start)) return;
  const int64_t n = count.isNil() ? 0 : count.asInt64();
  int64_t target;
  switch (start.asInt64()) {
    case 0:
      target = addClamped(recNo_, n);
      break;
    case 1:
      target = n;
      break;
    case 2:
      target = subtractClamped(recordCount_, n);
      break;
    default:
      return;
  }
  const Usual row(target);
  CallOwn(*this, Class(), hooks::GoTo(), [&] { return GoTo(row); }, row);
}

void AdoRecordSet::MoveFirst() {
  if (cursorType_ == kCursorForwardOnly) return;
  CallOwn(*this, Class(), hooks::GoTop(), [&] { return GoTop(); });
}

void AdoRecordSet::MoveLast() {
  if (cursorType_ == kCursorForwardOnly) return;
  CallOwn(*this, Class(), hooks::GoBottom(), [&] { return GoBottom(); });
}

void AdoRecordSet::MovePrevious() {
  if (cursorType_ == kCursorForwardOnly) return;
  const Usual back(int32_t(-1));
  CallOwn(*this, Class(), hooks::Skip(), [&] { return Skip(back); }, back);
}

void AdoRecordSet::MoveNext() {
  const Usual forward(int32_t(1));
  CallOwn(*this, Class(), hooks::Skip(), [&] { return Skip(forward); }, forward);
}

bool AdoRecordSet::BoF() const { return bof_; }
bool AdoRecordSet::EoF() const { return eof_; }
int32_t AdoRecordSet::RecNo() const { return recNo_; }
int32_t AdoRecordSet::LastRec() const { return recordCount_; }
int32_t AdoRecordSet::RecCount() const { return recordCount_; }
int32_t AdoRecordSet::RecordCount() const { return recordCount_; }
bool AdoRecordSet::Used() const { return state_ != kStateClosed; }
bool AdoRecordSet::Deleted() const { return false; }

// Fields ----------------------------------------------------------------------------------------

bool AdoRecordSet::reachesOwn(int8_t& known, const Hook& hook) const {
  if (known < 0) known = classInfo().reachesOwn(hook, &Class());
  return known;
}

int32_t AdoRecordSet::FieldPos(const Usual& field) {
  switch (field.type()) {
    case UsualType::Long: {  // the common case: a value read by its number
      const int32_t n = field.asLong();
      return n >= 1 && std::size_t(n) <= columns_.size() ? n : 0;
    }
    case UsualType::DWord:
    case UsualType::Int64:
    case UsualType::Float: {
      const double n = field.asFloat();
      return n > 0 && n <= double(columns_.size()) ? int32_t(n) : 0;
    }
    case UsualType::Symbol:
      return names_ ? names_->find(field.asSymbol().entry()) : 0;
    case UsualType::String: {
      // A name that is no symbol yet names no field: looking it up must not make one.
      const std::optional<Symbol> name = Symbol::Find(field.asStringView());
      return name && names_ ? names_->find(name->entry()) : 0;
    }
    default:
      return 0;
  }
}

int32_t AdoRecordSet::fieldPosOf(const Usual& field) {
  int32_t n;
  if (ownsFieldPos()) {
    n = FieldPos(field);
  } else {
    const Usual answer = Send(*this, hooks::FieldPos().name(), {field});
    n = answer.isNumeric() ? int32_t(answer.asInt64()) : 0;
  }
  // An override may answer anything: only a field of the result is one.
  return n >= 1 && std::size_t(n) <= columns_.size() ? n : 0;
}

bool AdoRecordSet::ownsFieldPos() const { return ownFieldPos_ > 0 || reachesOwn(ownFieldPos_, hooks::FieldPos()); }

template <class Use>
auto AdoRecordSet::withField(const Usual& field, Use use) {
  if (ownsFieldPos()) return use(fieldPosOf(field));
  const KeepAlive alive(*this);  // an override of FieldPos is a call out of the recordset
  return use(fieldPosOf(field));
}

Usual AdoRecordSet::fieldGet(int32_t n) const {
  assert(n >= 1 && std::size_t(n) <= columns_.size());  // a field of the result, checked by the caller
  const ColumnConversion& column = columns_[std::size_t(n - 1)];
  return hasRow() ? column.single(row_.text(std::size_t(n - 1))) : column.blank();
}

// What ownFieldPos_ holds, besides -1 (not asked yet), 0 and 1, once a read by number has found
// FieldPos to be this class's own by name and no C++ subclass's: the walk's reads then ask nothing.
constexpr int8_t kFieldPosPlain = 2;

Usual AdoRecordSet::FIELDGET(const Usual& field) {
  // A walk reads every value by its number: on a recordset whose FieldPos nothing overrides (no
  // class registered below, no C++ subclass) a number in range is the field. Every other field,
  // and every other recordset, asks FieldPos, out of line, so that this path keeps no frame.
  if (ownFieldPos_ == kFieldPosPlain && field.type() == UsualType::Long) {
    const uint32_t i = uint32_t(field.asLong()) - 1;  // 0 and the negative numbers wrap past the end
    if (i < columns_.size()) return fieldGet(int32_t(i + 1));
  }
  const auto asked = [this](const Usual& f) __attribute__((noinline)) {
    Usual value = withField(f, [&](int32_t n) { return n ? fieldGet(n) : Usual(); });
    if (ownFieldPos_ == 1 && typeid(*this) == typeid(AdoRecordSet)) ownFieldPos_ = kFieldPosPlain;
    return value;
  };
  return asked(field);
}

bool AdoRecordSet::IsNull(const Usual& field) {
  return withField(field, [&](int32_t n) { return n && hasCurrentRow() && row_.isNull(std::size_t(n - 1)); });
}

std::optional<std::string_view> AdoRecordSet::FieldText(const Usual& field) {
  return withField(field, [&](int32_t n) -> std::optional<std::string_view> {
    if (!n || !hasCurrentRow() || row_.isNull(std::size_t(n - 1))) return std::nullopt;
    return row_.text(std::size_t(n - 1));
  });
}

Symbol AdoRecordSet::FieldSym(const Usual& field) {
  return withField(field, [&](int32_t n) {
    return n ? (*names_)[std::size_t(n - 1)] : Symbol();
  });
}

Ref<host::FieldSpec> AdoRecordSet::FieldSpec(const Usual& field) {
  return withField(field, [&](int32_t n) { return fieldSpecAt(n); });
}

Ref<host::FieldSpec> AdoRecordSet::fieldSpecAt(int32_t n) {
  if (!n) return {};
  if (fieldCache_.size() != columns_.size()) fieldCache_.resize(columns_.size());
  Usual& slot = fieldCache_[std::size_t(n - 1)];
  if (auto cached = dynamic_ref_cast<DataField>(slot.isObject() ? slot.asObject() : Ref<Object>()))
    return cached->FieldSpec();
  const Array entry = dbStruct()[std::size_t(n - 1)].asArray();
  auto fieldSpec = New<host::FieldSpec>(entry[0], entry[1], entry[2], entry[3]);
  slot = Usual(New<DataField>(entry[0], Usual(fieldSpec)));
  return fieldSpec;
}

const Array& AdoRecordSet::dbStruct() const {
  if (dbStruct_.size() == columns_.size()) return dbStruct_;
  dbStruct_.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ColumnConversion& column = columns_[i];
    const Usual name((*names_)[i].text());
    dbStruct_.push_back(Usual(Array::Of(name, Usual(TypeLetterText(column.letter())), sizeValue(column.length()),
                                        sizeValue(column.decimals()), name)));
  }
  return dbStruct_;
}

Array AdoRecordSet::DbStruct() const { return dbStruct().deepCopy(); }

Array AdoRecordSet::Data() {
  if (fieldCount_ == 0 || recordCount_ == 0) return Array();
  Array fields(fieldCount_);
  for (uint32_t i = 0; i < fieldCount_; ++i) fields[i] = Usual(int32_t(i + 1));
  return __Data(1, uint32_t(recordCount_), fields);
}

Usual AdoRecordSet::GetRows(const Usual& rowCount, const Usual& start, const Usual& fields) {
  const KeepAlive alive(*this);  // the fields of a list are looked up through FieldPos
  if (state_ != kStateOpen || fieldCount_ == 0 || eof_ || !*rows_) return {};
  if (!rowCount.isNil() && !isInteger(rowCount)) return {};
  const int64_t count = rowCount.isNil() ? -1 : rowCount.asInt64();
  if (count != -1 && count < 1) return {};
  if (!start.isNil() && !isInteger(start)) return {};
  const int64_t from = start.isNil() ? 0 : start.asInt64();
  if (from < 0 || from > 2) return {};
  if (cursorType_ == kCursorForwardOnly && ((from == 1 && recNo_ > 1) || from == 2)) return {};
  const int64_t first = from == 1 ? 1 : from == 0 ? recNo_ : recordCount_;
  if (first < 1 || first > recordCount_) return {};
  const int64_t available = int64_t(recordCount_) - first + 1;
  // Asking for exactly the rows that remain reads them, as asking for more does.
  if (count != -1 && count < available) return {};

  Array selected;
  const UsualType kind = fields.type();
  if (kind == UsualType::String || kind == UsualType::Symbol || fields.isNumeric() || kind == UsualType::Nil ||
      (kind == UsualType::Array && fields.asArray().empty())) {
    selected = Array(fieldCount_);
    for (uint32_t i = 0; i < fieldCount_; ++i) selected[i] = Usual(int32_t(i + 1));
  } else if (kind == UsualType::Array) {
    const Array list = fields.asArray();
    selected.reserve(list.size());
    for (const Usual& f : list) {
      const int32_t n = fieldPosOf(f);
      if (!n) return {};
      selected.push_back(Usual(n));
    }
  } else {
    return {};
  }
  return Usual(__Data(int32_t(first), uint32_t(available), selected));
}

uint32_t AdoRecordSet::FieldCount() const { return fieldCount_; }

namespace {

// The field n (from 1) of a stored result, or null.
const MYSQL_FIELD* fieldAt(MYSQL_RES* result, uint32_t count, int32_t n) {
  if (!result || n < 1 || uint32_t(n) > count) return nullptr;
  return mysql_fetch_field_direct(result, unsigned(n - 1));
}

}  // namespace

std::string_view AdoRecordSet::ColumnName(int32_t n) const {
  const MYSQL_FIELD* f = fieldAt(rows_->Result(), fieldCount_, n);
  return f ? std::string_view(f->name, f->name_length) : std::string_view();
}

int32_t AdoRecordSet::ColumnType(int32_t n) const {
  const MYSQL_FIELD* f = fieldAt(rows_->Result(), fieldCount_, n);
  return f ? int32_t(f->type) : -1;
}

bool AdoRecordSet::ColumnBinary(int32_t n) const {
  constexpr unsigned kBinaryCharset = 63;  // numbers and dates are sent in it too
  const MYSQL_FIELD* f = fieldAt(rows_->Result(), fieldCount_, n);
  if (!f || f->charsetnr != kBinaryCharset) return false;
  switch (f->type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

Array AdoRecordSet::RowBuffer() const {
  Array texts;
  if (!row_) return texts;
  texts.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) texts.push_back(Usual(row_.text(i)));
  return texts;
}

// Clients ---------------------------------------------------------------------------------------

bool AdoRecordSet::notifySelf(int32_t code, const Usual& description) {
  // Every move notifies twice, mostly with no one to tell: where Notify is this class's own (by
  // name and in C++), that case is a test, with no value made and no frame kept.
  if (ownNotify_ > 0 && (suspendCount_ != 0 || clients_.empty()) && typeid(*this) == typeid(AdoRecordSet))
    return true;
  const auto told = [this](int32_t c, const Usual& d) __attribute__((noinline)) {
    if (ownNotify_ > 0 || reachesOwn(ownNotify_, hooks::Notify())) return Notify(Usual(c), d);
    const Usual answer = Send(*this, hooks::Notify().name(), {Usual(c), d});
    return answer.type() != UsualType::Logic || answer.asLogic();
  };
  return told(code, description);
}

bool AdoRecordSet::Notify(const Usual& code, const Usual& description) {
  if (suspendCount_ != 0 || clients_.empty()) return true;
  const KeepAlive alive(*this);
  return clients_.notify(code, description);
}

bool AdoRecordSet::RegisterClient(const Usual& client) {
  const bool added = clients_.add(client);
  clientCount_ = int32_t(clients_.size());
  return added;
}

int32_t AdoRecordSet::SuspendNotification() { return ++suspendCount_; }
int32_t AdoRecordSet::ResetNotification() { return --suspendCount_; }

Array AdoRecordSet::Clients() const { return clients_.copy(); }

int32_t AdoRecordSet::ClientCount() const { return clientCount_; }
