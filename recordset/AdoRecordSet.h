#pragma once
// A query result fetched whole into client memory (a stored result) with a row cursor: loading,
// lifecycle, navigation, field access, and the clients told before and after each move. The
// rows are found through StoredRows, each value converted by its column's ColumnConversion.
//
// Ownership: the recordset owns its stored result (MYSQL_RES, in its StoredRows) from the
// moment __UseData is handed it until Close, the next load or Destroy frees it; nobody else
// frees it. It refers to its connection without owning it. Clients are held by reference until
// Close, a load, UnRegisterClient or Destroy lets them go (a client holding the recordset is a
// cycle that those break). A client may let go of the recordset while it is told: every
// operation that calls out of the recordset holds it until it returns (host::KeepAlive).
//
// The current row is kept as views into the stored result (which stays put while it is held);
// texts are made only when a value is read. Every row read delivers the row at RecNo.
//
// Threads: used by one thread at a time, with its connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AdoAdo.h"
#include "host/classlib/ClientList.h"
#include "host/classlib/FieldSpec.h"

struct st_mysql_res;  // the client library's stored result, MYSQL_RES
// The recordset's own parts, complete where its code is: an application compiles against this
// header without them.
class ColumnConversion;
class FieldNames;
class StoredRows;

class AdoRecordSet : public AdoAdo {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // What State answers; kStateLoading while a load reads its first row.
  enum StateValue : int32_t { kStateClosed = 0, kStateOpen = 1, kStateLoading = 9 };
  // The cursor types Open accepts (anything else is taken as kCursorForwardOnly). Forward-only
  // moves one row on at a time; every other type moves freely.
  enum CursorTypeValue : int32_t {
    kCursorUnspecified = -1,
    kCursorForwardOnly = 0,
    kCursorKeyset = 1,
    kCursorDynamic = 2,
    kCursorStatic = 3,
  };
  // The lock types Open accepts (anything else is taken as kLockReadOnly); only kept.
  enum LockTypeValue : int32_t {
    kLockUnspecified = -1,
    kLockReadOnly = 1,
    kLockPessimistic = 2,
    kLockOptimistic = 3,
    kLockBatchOptimistic = 4,
  };

  // Notification codes sent to clients.
  enum NotifyCode : int32_t {
    kNotifyClose = 0,
    kNotifyBeforeMove = 2,
    kNotifyMoved = 3,
    kNotifyBottom = 4,
    kNotifyTop = 5,
    kNotifyReset = 10,
    kNotifyChanged = 20,
  };

  // The arguments do nothing; callers pass them, so Init takes them.
  void Init(const host::Usual& = {}, const host::Usual& = {}, const host::Usual& = {});
  AdoRecordSet();  // out of line, as the destructor: the members' types are complete only there
  ~AdoRecordSet() override;

  // Lifecycle. Open runs the statement on the connection and loads its result; the outcome is
  // read from State and Error (and the connection's Errors for the statement itself).
  void Destroy() override;
  virtual void Open(const host::Usual& source = {}, const host::Usual& connection = {},
                    const host::Usual& cursorType = {}, const host::Usual& lockType = {},
                    const host::Usual& options = {});
  virtual void Close();
  virtual std::string Source() const;
  virtual std::string Source(std::string_view text);
  virtual host::Ref<host::Object> ActiveConnection() const;
  // A string or a connection; anything else changes nothing and answers NIL.
  virtual host::Usual ActiveConnection(const host::Usual& value);
  virtual int32_t State() const;
  virtual int32_t CursorType() const;
  virtual int32_t LockType() const;
  virtual host::Ref<host::Object> __SetActiveConnectionObject(host::Ref<host::Object> connection);
  virtual std::string __SetActiveConnectionString(std::string_view connectionString);
  // closeWhenLast absent means TRUE.
  virtual bool UnRegisterClient(const host::Usual& client, const host::Usual& closeWhenLast = {});

  // Loading. __UseData takes the stored result over (and frees it at once when it has no
  // fields), whatever it answers.
  virtual bool __UseData(void* result, uint32_t fieldCount, uint32_t rowCount);
  virtual bool __ReadRow(bool seek);
  virtual host::Array __Data(int32_t start, uint32_t count, const host::Array& fields);

  // Navigation.
  virtual bool GoTop();
  virtual bool GoBottom();
  virtual bool GoTo(const host::Usual& row = {});
  virtual bool Skip(const host::Usual& count = {});
  virtual void Move(const host::Usual& count = {}, const host::Usual& start = {});
  virtual void MoveFirst();
  virtual void MoveLast();
  virtual void MovePrevious();
  virtual void MoveNext();
  virtual bool BoF() const;
  virtual bool EoF() const;
  virtual int32_t RecNo() const;
  virtual int32_t LastRec() const;
  virtual int32_t RecCount() const;
  virtual int32_t RecordCount() const;
  virtual bool Used() const;
  virtual bool Deleted() const;

  // Fields: by number (1-based), symbol or name.
  virtual int32_t FieldPos(const host::Usual& field);
  virtual host::Usual FIELDGET(const host::Usual& field);
  // Whether the current row holds NULL in the field; FALSE when there is no current row (before
  // the first, after the last) or no such field. FIELDGET reads a NULL as the blank of the field's type, so only this tells a
  // NULL from an empty text, a zero or an empty date.
  virtual bool IsNull(const host::Usual& field);
  // The field's value in the current row exactly as the server sent it (digits, date text,
  // the bytes of a BIT or a blob); none for NULL, for no current row (before the first, after
  // the last) and for no such field.
  // The view points into the stored result: valid until the next move, load or Close. By name
  // it answers a string, or NIL.
  virtual std::optional<std::string_view> FieldText(const host::Usual& field);
  virtual host::Symbol FieldSym(const host::Usual& field);
  virtual host::Ref<host::FieldSpec> FieldSpec(const host::Usual& field);
  virtual host::Array DbStruct() const;  // a deep copy
  virtual host::Array Data();
  virtual host::Usual GetRows(const host::Usual& rowCount = {}, const host::Usual& start = {},
                              const host::Usual& fields = {});
  virtual uint32_t FieldCount() const;
  // What the server said of field n (from 1), for a program that shows values as stored: its
  // name as sent, case and all, and the alias when there is one (DbStruct's names are upper
  // case); its MySQL type number (enum_field_types); whether its values are bytes rather than
  // text (the binary character set: BLOB, VARBINARY, GEOMETRY; numbers and dates are text).
  // Empty, -1 and false for no such field. The name is valid until the next load or Close.
  std::string_view ColumnName(int32_t n) const;
  int32_t ColumnType(int32_t n) const;
  bool ColumnBinary(int32_t n) const;

  // Clients.
  virtual bool Notify(const host::Usual& code = {}, const host::Usual& description = {});
  virtual bool RegisterClient(const host::Usual& client);
  virtual int32_t SuspendNotification();
  virtual int32_t ResetNotification();
  host::Array Clients() const;  // a copy of the list
  int32_t ClientCount() const;

  // The texts of the current row (empty when there is none); made on each call.
  host::Array RowBuffer() const;
  // The connection string last handed to the recordset; no operation reads it.
  const std::string& ActiveConnectionString() const noexcept { return connectionString_; }
  // The stored result held, or null.
  st_mysql_res* ResultHandle() const noexcept;

 private:
  // Close, keeping Source or not.
  void closeResult(bool keepSource);
  void freeResult() noexcept;
  bool notifySelf(int32_t code, const host::Usual& description = {});
  // One guarded movement, its argument checked: asks the clients, lets place() set the position
  // (answering whether the row is read with seek), reads the row and tells the clients.
  template <class Place>
  bool move(int32_t after, const host::Usual& description, Place place);
  int32_t fieldPosOf(const host::Usual& field);
  bool ownsFieldPos() const;
  // use(the field number, 0 for none), with the recordset held when finding the number calls
  // out of it.
  template <class Use>
  auto withField(const host::Usual& field, Use use);
  host::Ref<host::FieldSpec> fieldSpecAt(int32_t n);
  // Whether a send of the hook's name reaches this class's own registration, asked of the class
  // once per object and kept (an object's class never changes): the per-value and per-move
  // paths (FieldPos, Notify) ask it and branch by hand, where host::CallOwn would make each
  // answer into a value.
  bool reachesOwn(int8_t& known, const host::Hook& hook) const;
  host::Usual fieldGet(int32_t n) const;
  // The structure of the fields loaded, made when first asked for: a load only learns what the
  // per-value paths need.
  const host::Array& dbStruct() const;

  // Reads row `index` (from 0) of the result as the current row; false, with none, when there
  // is no such row.
  bool readRow(uint32_t index);
  void setRowFailed();
  bool hasRow() const noexcept { return !eof_ && state_ != kStateClosed && row_; }
  // A row the recordset stands on: before the first one the row buffer holds the first row
  // (FIELDGET reads it), but IsNull and FieldText answer for no row there.
  bool hasCurrentRow() const noexcept { return hasRow() && !bof_; }

  // The row read last: the texts of its fields (null for NULL) and their lengths, views into
  // the stored result; none when there is no row. Kept here, beside the result (rows_), as
  // every value read goes through it.
  struct Row {
    char** texts = nullptr;
    unsigned long* lengths = nullptr;
    explicit operator bool() const noexcept { return texts != nullptr; }
    bool isNull(std::size_t field) const noexcept;
    std::string_view text(std::size_t field) const noexcept;  // empty for NULL
  };

  host::Ref<host::Object> connection_;
  std::string connectionString_;
  std::string source_;
  int32_t cursorType_ = kCursorForwardOnly;
  int32_t lockType_ = kLockReadOnly;
  int32_t state_ = kStateClosed;
  // The stored result, made with the recordset and kept until its end (never null), and the
  // row read last.
  const std::unique_ptr<StoredRows> rows_;
  Row row_;
  int32_t recNo_ = 1;
  int32_t recordCount_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  uint32_t fieldCount_ = 0;
  mutable host::Array dbStruct_;  // empty until dbStruct() makes it
  host::Array fieldCache_;        // empty until the first FieldSpec
  std::vector<ColumnConversion> columns_;  // what a load learns of each field, for the per-value paths
  std::shared_ptr<const FieldNames> names_;  // the fields' symbols; null while nothing is loaded
  int32_t suspendCount_ = 0;
  host::ClientList clients_;
  int32_t clientCount_ = 0;
  mutable int8_t ownFieldPos_ = -1, ownNotify_ = -1;  // -1: not asked yet
  bool closing_ = false;  // the clients are being told of a close
};
