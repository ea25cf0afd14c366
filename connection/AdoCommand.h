#pragma once
// SQL text bound to a connection: runs it there and, when the statement returns rows, hands the
// result to a new recordset.
//
// Ownership: the command refers to its connection without owning it (it never opens, closes or
// destroys it). A stored result it receives from the connection goes straight to the recordset
// it makes; the command keeps none.
//
// Threads: used by one thread at a time, with its connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/AdoAdo.h"

class AdoConnection;

class AdoCommand : public AdoAdo {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // Both arguments do nothing; callers pass them, so Init takes them.
  void Init(const host::Usual& = {}, const host::Usual& = {});

  // Early-bound operations, in slot order (after Error, Destroy and Properties). CommandType's
  // assign comes before its access.
  void Destroy() override;
  // The object last stored, whatever it is; only an AdoConnection is ever run on.
  virtual host::Ref<host::Object> ActiveConnection() const;
  // A string (kept, trimmed, for the recordsets; the connection is dropped) or an
  // AdoConnection; anything else changes nothing and answers NIL.
  virtual host::Usual ActiveConnection(const host::Usual& value);
  virtual std::string CommandText() const;
  virtual std::string CommandText(std::string_view text);
  // Only the documented command types are taken; the value is stored, never used.
  virtual int32_t CommandType(int32_t value);
  virtual int32_t CommandType() const;
  // The connection's State; 0 without a connection.
  virtual int32_t State() const;
  // Runs CommandText on the connection. The row count, when given, receives the statement's
  // row count (0 when nothing ran). Answers a new recordset for a statement that returned rows,
  // otherwise no object. The parameters and options are accepted and not used.
  virtual host::Ref<host::Object> Execute(host::Usual* rowCount = nullptr, const host::Usual& params = {},
                                          const host::Usual& options = {});
  virtual std::string __SetActiveConnectionString(std::string_view connectionString);
  virtual host::Ref<host::Object> __SetActiveConnectionObject(host::Ref<host::Object> connection);
  // Execute for a CommandText with placeholders: each "?" outside quotes and comments is
  // replaced by the connection's Quote of the value in its place in `values`
  // (AdoConnection::ExecuteParams tells how the text is read). Runs nothing when Execute would
  // not, and nothing, with the reason recorded on the connection, when the counts differ or a
  // value has no literal.
  virtual host::Ref<host::Object> ExecuteParams(const host::Array& values, host::Usual* rowCount = nullptr);

  // The connection string handed on to recordsets. C++ only: it has no name for late binding.
  const std::string& ActiveConnectionString() const noexcept { return connectionString_; }

 protected:
  // The connection to run on: ActiveConnection when it is an AdoConnection, else null.
  AdoConnection* connection() const noexcept;
  // CommandText without a final ";" and then a final "\g": the statement Execute sends.
  std::string statementText() const;
  // Hands a query result of the statement to a new recordset, as Execute does.
  // What Execute and ExecuteParams share: the text, the connection held for the call, the
  // statement make(connection, text) answers (none: nothing runs), the result handed over.
  template <class MakeStatement>
  host::Ref<host::Object> run(host::Usual* rowCount, MakeStatement make);
  host::Ref<host::Object> recordSetFor(const host::Ref<host::Object>& held, AdoConnection& c,
                                       std::string_view statement, const host::Array& result,
                                       host::Usual* rowCount) const;

  host::Ref<host::Object> connection_;
  std::string connectionString_;
  std::string commandText_;
  int32_t commandType_ = 8;
};
