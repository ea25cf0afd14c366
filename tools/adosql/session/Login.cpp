#include "tools/adosql/session/Login.h"

#include <string.h>

#include "core/AdoErrors.h"

namespace adosql {

namespace {

// A value as a key of the connection string: one that would be cut (";") or changed (blanks
// and double quotes are dropped) cannot be one.
bool fitsKey(const std::string& value) {
  return !value.empty() && value.find_first_of(std::string_view(";\" \t\r\n\0", 7)) == std::string::npos;
}

}  // namespace

Login::Login(Settings settings) : settings_(std::move(settings)) {
  // A short password moved out of a string is still in its buffer.
  explicit_bzero(settings.password.data(), settings.password.capacity());
}

Login::~Login() { explicit_bzero(settings_.password.data(), settings_.password.size()); }

bool Login::Connect(host::Ref<AdoConnection>& connection) const {
  connection = host::New<AdoConnection>();
  if (!settings_.modeDateTime.empty()) connection->__ModeDateTime(host::Symbol(settings_.modeDateTime));
  if (!settings_.modeTimeStamp.empty()) connection->__ModeTimeStamp(host::Symbol(settings_.modeTimeStamp));
  if (!settings_.characterSet.empty())
    connection->__Options(AdoConnection::kOptionCharset, host::Usual(settings_.characterSet));
  if (settings_.connectTimeout) connection->ConnectionTimeout(settings_.connectTimeout);
  connection->Open(host::Usual(settings_.connectionString), host::Usual(settings_.user),
                   host::Usual(settings_.password));
  if (connection->State() != AdoConnection::kStateOpen) return false;
  for (const std::string& statement : settings_.setup) {
    const host::Ref<AdoErrors> errors = connection->Errors();
    const int32_t before = errors ? errors->Count() : 0;
    connection->Execute(statement);
    if (errors && errors->Count() > before) return false;
  }
  return true;
}

bool Login::Retarget(const std::string& database, const std::string& host) {
  if (!fitsKey(database) || (!host.empty() && !fitsKey(host))) return false;
  // The first of a key in the string is the one taken.
  settings_.connectionString =
      (host.empty() ? "" : "SERVER=" + host + ";") + "DATABASE=" + database + ";" + settings_.connectionString;
  return true;
}

}  // namespace adosql
