#pragma once
// A data server over one query result: data-aware windows and browsers bind to it as if the
// result were a table. Every movement is the recordset's, wrapped in notifications that let a
// bound client refuse it (code 2) and learn its outcome; the fields are described by a table
// built from the recordset's structure; OrderBy re-sorts by rewriting the statement's ORDER BY.
//
// Ownership: the server owns its recordset (and so the stored result) until Close; it refers to
// its connection without owning it. Clients are held until Close, which breaks the cycle of a
// client that holds its server; a server dropped without Close closes itself at its end of life.
// A client may let go of the server while it is told: every operation that calls out of the
// server holds it until it returns (host::KeepAlive).
//
// Threads: used by one thread at a time, with its connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connection/AdoConnection.h"
#include "host/classlib/DataServer.h"
#include "recordset/AdoRecordSet.h"

class AdoServer : public host::DataServer {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // Every argument is optional: source text "", connection none, cursor type 3, lock type 1,
  // options 1, long names TRUE (FALSE cuts field names to 10 characters).
  void Init(const host::Usual& source = {}, const host::Usual& connection = {}, const host::Usual& cursorType = {},
            const host::Usual& lockType = {}, const host::Usual& options = {}, const host::Usual& longNames = {});
  void Axit() override;

  // Early-bound operations after the base's.
  virtual bool NullAsBlank() const;
  virtual bool NullAsBlank(bool value);

  // Lifecycle and source.
  host::Usual Close() override;
  virtual bool Commit();
  virtual bool Requery(const host::Usual& options = {});
  virtual std::string Source() const;
  virtual std::string Source(const host::Usual& source);
  virtual bool Used() const;
  virtual host::Ref<AdoRecordSet> RecordSet() const;

  // Clients.
  virtual bool Notify(const host::Usual& code = {}, const host::Usual& description = {});
  virtual int32_t SuspendNotification();
  virtual int32_t ResetNotification();

  // Navigation.
  virtual bool EoF();
  virtual bool BoF();
  virtual int32_t RecNo();
  virtual int32_t RecNo(const host::Usual& record);
  virtual int32_t RecCount();
  virtual int32_t LastRec();
  virtual bool Deleted() const;
  virtual bool GoTop();
  virtual bool GoBottom();
  virtual bool GoTo(const host::Usual& record = {});
  virtual bool Skip(const host::Usual& count = {});

  // Fields.
  virtual host::Usual FIELDGET(const host::Usual& field);
  // The recordset's IsNull and FieldText of the current row (the field as FIELDGET takes it);
  // FALSE and none while the server is not open.
  virtual bool IsNull(const host::Usual& field);
  virtual std::optional<std::string_view> FieldText(const host::Usual& field);
  // The kinds of FieldInfo: the field's name, its type letter (TypeLetter), length, decimals,
  // and its label's caption (the full column name); NIL for any other kind.
  enum FieldInfoKind : int32_t {
    kFieldInfoName = 1,
    kFieldInfoType = 2,
    kFieldInfoLength = 3,
    kFieldInfoDecimals = 4,
    kFieldInfoCaption = 5,
  };
  virtual host::Usual FieldInfo(const host::Usual& kind, const host::Usual& field);
  virtual host::Ref<host::FieldSpec> FieldSpec(const host::Usual& field);
  virtual host::Usual DBStruct() const;  // a copy, or NIL without a structure
  virtual int32_t Fcount() const;

  // Re-sorts by the ORDER BY expression given (without the keywords); TRUE when it is in force.
  virtual bool OrderBy(const host::Usual& order);
  const std::string& CurrentOrder() const noexcept { return currentOrder_; }

 private:
  // Notify, Commit or FieldInfo sent to this server, reaching a subclass's override.
  bool notifySelf(int32_t code, const host::Usual& description = {});
  void commitSelf();
  // The move sequence: ask (2), commit (1), the recordset's move, tell (after).
  bool move(const host::Symbol& name, std::initializer_list<host::Usual> args, int32_t after,
            const host::Usual& description);
  host::Usual recordSetAccess(const host::Symbol& name);
  void buildFieldTable();
  // Whether the recordset's fields are still those of the field table: count, names, letters.
  bool sameColumns();
  void clearFieldTable();
  host::Usual connectionArg() const;

  host::Ref<AdoRecordSet> recordSet_;
  host::Ref<AdoConnection> connection_;
  host::Usual dbStruct_;  // an Array, or NIL
  int16_t suspendCount_ = 0;
  bool nullAsBlank_ = false;
  bool longNames_ = true;
  bool used_ = false;
  std::string currentOrder_;
};
