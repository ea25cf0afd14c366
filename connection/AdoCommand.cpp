/*
 * Holds SQL text and a connection, runs the text on that connection, and turns an answer with rows
 * into a new recordset. Execute and ExecuteParams both go through run. run strips the terminator
 * through statementText and holds the current connection for the call. A lambda then builds or
 * refuses the statement, __Query sends it, and recordSetFor hands the result over. connection_,
 * connectionString_ and commandText_ are the shared state. Nothing runs unless connection_ is an
 * AdoConnection.
 */
#include "connection/AdoCommand.h"

#include <algorithm>
#include <array>
#include <optional>

#include "connection/AdoConnection.h"
#include "connection/ResultHandOver.h"
#include "connection/sqltext/Text.h"

using namespace host;

// The static is built on the first call, and every later call answers the same ClassInfo.
const ClassInfo& AdoCommand::Class() {
  using C = AdoCommand;
  static const ClassInfo& info =
      ClassBuilder<C>("ADOCOMMAND", &AdoAdo::Class())
          .init(&C::Init)
          .method("DESTROY", &C::Destroy)
          .access("ACTIVECONNECTION", [](C& c) { return c.ActiveConnection(); })
          .assign("ACTIVECONNECTION", [](C& c, Usual v) { return c.ActiveConnection(v); })
          .access("COMMANDTEXT", [](C& c) { return c.CommandText(); })
          .assign("COMMANDTEXT", [](C& c, std::string_view v) { return c.CommandText(v); })
          .assign("COMMANDTYPE", [](C& c, int32_t v) { return c.CommandType(v); })
          .access("COMMANDTYPE", [](C& c) { return c.CommandType(); })
          .access("STATE", &C::State)
          .method("EXECUTE", &C::Execute)
          .method("__SETACTIVECONNECTIONSTRING", &C::__SetActiveConnectionString)
          .method("__SETACTIVECONNECTIONOBJECT", &C::__SetActiveConnectionObject)
          .method("EXECUTEPARAMS", &C::ExecuteParams)
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoCommand::Class);
}  // namespace

void AdoCommand::Init(const Usual&, const Usual&) {
  AdoAdo::Init();
  connection_.reset();
  connectionString_.clear();
  commandText_.clear();
  // 8 is also one of the values CommandType accepts, so a later bad value falls back to it.
  commandType_ = 8;
}

void AdoCommand::Destroy() {
  AdoAdo::Destroy();
  connection_.reset();
  connectionString_.clear();
  commandText_.clear();
}

AdoConnection* AdoCommand::connection() const noexcept {
  return dynamic_cast<AdoConnection*>(connection_.get());
}

Ref<Object> AdoCommand::ActiveConnection() const { return connection_; }

// A string drops the connection, so Execute runs nothing until an AdoConnection is set again; "
// DSN " is stored as "DSN".
Usual AdoCommand::ActiveConnection(const Usual& value) {
  if (value.isString()) {
    connection_.reset();
    return connectionString_ = AllTrim(value.asStringView());
  }
  // Any other object, or no object, falls through to NIL and changes nothing.
  if (auto* c = dynamic_cast<AdoConnection*>(value.objectBorrowed())) {
    // The string as the connection has it now: a later change of it does not reach here.
    connection_ = Ref<Object>(c);
    connectionString_ = c->ConnectionString();
    return Usual(connection_);
  }
  return {};
}

std::string AdoCommand::CommandText() const { return commandText_; }
std::string AdoCommand::CommandText(std::string_view text) { return commandText_ = AllTrim(text); }

int32_t AdoCommand::CommandType(int32_t value) {
  // This is -1 plus the powers of two from 1 to 2048. CommandType(3) is not listed, so it keeps
  // and answers the previous value.
  static constexpr std::array<int32_t, 13> accepted = {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
  if (std::find(accepted.begin(), accepted.end(), value) != accepted.end()) commandType_ = value;
  return commandType_;
}
int32_t AdoCommand::CommandType() const { return commandType_; }

int32_t AdoCommand::State() const {
  const AdoConnection* c = connection();
  return c ? c->State() : 0;
}

std::string AdoCommand::__SetActiveConnectionString(std::string_view connectionString) {
  return connectionString_ = AllTrim(connectionString);
}

// Unlike ActiveConnection, this stores any object and leaves connectionString_ as it was.
Ref<Object> AdoCommand::__SetActiveConnectionObject(Ref<Object> connection) {
  connection_ = std::move(connection);
  return connection_;
}

std::string AdoCommand::statementText() const {
  // A copy: the connection's work must not see the text change under it.
  return std::string(sqltext::WithoutTerminator(commandText_));
}

Ref<Object> AdoCommand::recordSetFor(const Ref<Object>& held, AdoConnection& c, std::string_view statement,
                                     const Array& result, Usual* rowCount) const {
  // The result holds the stored result, the field count and the row count; with fewer entries the
  // row count stays 0.
  if (result.size() < 3) return {};
  if (rowCount) *rowCount = result[2];
  // An empty command string, for example after setting an object through
  // __SetActiveConnectionObject, falls back to the connection's own string.
  const std::string connectionString = connectionString_.empty() ? c.ConnectionString() : connectionString_;
  return RecordSetForResult(held, connectionString, statement, result);
}

Ref<Object> AdoCommand::Execute(Usual* rowCount, const Usual&, const Usual&) {
  return run(rowCount, [](AdoConnection& c, const std::string& text) -> std::optional<std::string> {
    // Execute checks the link here; for ExecuteParams, StatementWithValues makes the same check
    // before binding.
    if (!c.ReadyForStatement()) return std::nullopt;
    return text;
  });
}

Ref<Object> AdoCommand::ExecuteParams(const Array& values, Usual* rowCount) {
  return run(rowCount, [&values](AdoConnection& c, const std::string& text) {
    return c.StatementWithValues(text, values);
  });
}

template <class MakeStatement>
Ref<Object> AdoCommand::run(Usual* rowCount, MakeStatement make) {
  // Set first, so every early return leaves 0 in the row count.
  if (rowCount) *rowCount = Usual(int32_t(0));
  const std::string text = statementText();
  if (text.empty()) return {};

  // Held for the call: the command may be pointed elsewhere while the statement runs.
  const Ref<Object> held = connection_;
  // A held object that is not an AdoConnection gives null, and nothing runs.
  const Ref<AdoConnection> c = dynamic_ref_cast<AdoConnection>(held);
  if (!c) return {};
  const std::optional<std::string> statement = make(*c, text);
  if (!statement) return {};
  // held goes with the result, so the recordset refers to the connection that ran the statement.
  return recordSetFor(held, *c, *statement, c->__Query(*statement), rowCount);
}
