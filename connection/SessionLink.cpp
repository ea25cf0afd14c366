#include "connection/SessionLink.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstring>

#include "connection/ConnectionStringKeys.h"
#include "connection/LocalFileGuard.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

// A text for the client library: an empty one is passed as no text at all.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

std::string clientError(MYSQL* handle) {
  return "Error: " + std::to_string(mysql_errno(handle)) + std::string(kCrLf) + mysql_error(handle);
}

// Runs a statement of the connect and reads whatever it answers; false when it fails.
bool runAtConnect(MYSQL* handle, std::string_view statement) {
  if (mysql_real_query(handle, statement.data(), statement.size()) != 0) return false;
  do {
    const StoredResult answered(mysql_store_result(handle));
    if (!answered && mysql_errno(handle) != 0) return false;
  } while (mysql_next_result(handle) == 0);
  return mysql_errno(handle) == 0;
}

}  // namespace

std::string SessionLink::ServerCharset(MYSQL* handle) {
  static constexpr std::string_view ask = "SELECT @@character_set_client";
  if (mysql_real_query(handle, ask.data(), ask.size()) != 0) return {};
  const StoredResult answer(mysql_store_result(handle));
  MYSQL_ROW row = answer ? mysql_fetch_row(answer.get()) : nullptr;
  return row && row[0] ? std::string(row[0]) : std::string();
}

TlsRequest::TlsRequest(std::string_view text)
    : ca(ConnectionStringKeys::Value(text, "SSL_CA")),
      cert(ConnectionStringKeys::Value(text, "SSL_CERT")),
      key(ConnectionStringKeys::Value(text, "SSL_KEY")),
      verify(ConnectionStringKeys::Value(text, "SSL_VERIFY") == "1"),
      wanted(verify || ConnectionStringKeys::Value(text, "SSL") == "1" || !ca.empty() || !cert.empty() ||
             !key.empty()) {}

bool TlsRequest::anyZeroByte() const { return holdsZeroByte(ca) || holdsZeroByte(cert) || holdsZeroByte(key); }

bool TlsRequest::SwitchesReadable(std::string_view text) {
  // "SSL=yes" would otherwise mean no TLS at all, without a word.
  for (const std::string_view key : {"SSL", "SSL_VERIFY"}) {
    const std::optional<std::string_view> value = ConnectionStringKeys::First(text, key);
    if (value && !value->empty() && *value != "0" && *value != "1") return false;
  }
  return true;
}

bool TlsRequest::apply(MYSQL* handle) const {
  if (!wanted) return true;
  const my_bool on = 1;
  bool ok = mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &on) == 0;
  if (!ca.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_CA, ca.c_str()) == 0;
  if (!cert.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_CERT, cert.c_str()) == 0;
  if (!key.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_KEY, key.c_str()) == 0;
  if (verify) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on) == 0;
  return ok;
}

SessionLink::~SessionLink() { ForgetSecret(); }

void SessionLink::ForgetSecret() noexcept {
  explicit_bzero(secret.data(), secret.capacity());
  secret.clear();
}

std::optional<std::string> SessionLink::newHandle(SessionHandle& handle) const {
  // A handle left by a failed try is given back before a new one is made: initialising it
  // again in place would lose what the client library allocated for it.
  handle.reset();
  handle.reset(mysql_init(nullptr));
  if (!handle)
    return "Не могу создать дескриптор подключения !" + std::string(kCrLf) + "Возможно, не хватает памяти.";

  // The client library never makes a lost link again itself (its reconnection would send the
  // statement again on a new session, outside the transaction it was written for): Relink does.
  const unsigned int localFilesOn = localFiles ? 1 : 0;
  bool refused = false;
  if (timeout != 0) refused = refused || mysql_options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0;
  if (!charset.empty()) refused = refused || mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, charset.c_str()) != 0;
  refused = refused || mysql_options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localFilesOn) != 0;
  refused = refused || !tls.apply(handle.get());
  if (refused) return "Ошибка программиста: используется неизвестная опция для подключения.";
  if (localFiles) localFiles->Install(handle.get());
  return std::nullopt;
}

std::optional<std::string> SessionLink::connect(SessionHandle& handle, const HostPort& server) {
  if (!mysql_real_connect(handle.get(), orNull(server.host), orNull(user), orNull(secret), orNull(database),
                          server.port, orNull(socket), CLIENT_REMEMBER_OPTIONS))
    return clientError(handle.get());
  // Before the statements of the connect, which may change it (SET NAMES).
  madeWithCharset = handle->charset;
  std::optional<std::string> refused = checkAndStart(handle.get());
  // Connected, but not as asked: the session ends here, and its handle with it.
  if (refused) handle.reset();
  return refused;
}

std::optional<std::string> SessionLink::checkAndStart(MYSQL* handle) const {
  // The client library falls back to clear text when the server offers no TLS, unless it also
  // verifies the certificate. Nothing has been sent yet but the login's scramble: the link is
  // dropped before any statement or data could go over it unencrypted.
  if (tls.wanted && mysql_get_ssl_cipher(handle) == nullptr)
    return "Error: " + std::to_string(CR_SSL_CONNECTION_ERROR) + std::string(kCrLf) +
           "TLS/SSL error: SSL is required, but the server does not support it";
  // A server without the character set asked for reads the session in its own, and says
  // nothing: the client would write text for one set that the server reads in another.
  if (!charset.empty()) {
    const std::string taken = ServerCharset(handle);
    if (taken.empty()) return clientError(handle);
    if (taken != mysql_character_set_name(handle))
      return "Error: " + std::to_string(CR_CANT_READ_CHARSET) + std::string(kCrLf) + "Can't initialize character set " +
             charset + ": the server does not have it (the session's is " + taken + ")";
  }
  if (std::optional<std::string> refused = choice.Refusal(handle)) return refused;
  if (isolation && !runAtConnect(handle, isolation)) return clientError(handle);
  if (!statement.empty() && !runAtConnect(handle, statement)) return clientError(handle);
  return std::nullopt;
}

std::optional<std::string> SessionLink::Open(SessionHandle& handle) {
  std::string refusal;
  for (const std::size_t i : choice.Sequence(servers)) {
    if (std::optional<std::string> refused = newHandle(handle)) return refused;
    std::optional<std::string> failed = connect(handle, servers[i]);
    if (!failed) {
      current = i;
      const char* schema = nullptr;
      mariadb_get_infov(handle.get(), MARIADB_CONNECTION_SCHEMA, &schema);
      startDatabase = schema ? schema : "";
      startCharset = handle->charset;
      multiStatements = false;
      return std::nullopt;
    }
    choice.PutAside(servers[i]);
    refusal = std::move(*failed);
  }
  return refusal;
}

bool SessionLink::Relink(SessionHandle& handle) {
  // The session as it stood: the client library follows USE and SET NAMES through the server's
  // session tracking. A new session starts there, wherever it is made.
  const char* schema = nullptr;
  mariadb_get_infov(handle.get(), MARIADB_CONNECTION_SCHEMA, &schema);
  database = schema ? schema : "";
  if (const char* set = mysql_character_set_name(handle.get())) charset = set;

  SessionHandle lost = std::move(handle);
  for (const std::size_t next : choice.Sequence(servers, current)) {
    if (newHandle(handle)) break;
    if (!connect(handle, servers[next])) {
      current = next;
      multiStatements = false;
      return true;
    }
    choice.PutAside(servers[next]);
  }
  handle = std::move(lost);
  return false;
}

std::optional<std::string> SessionLink::Restore(MYSQL* handle) {
  // The server's session is back in the character set the link was made with, while the client
  // library still believes in the one it last heard of: it is told, without a round trip, so
  // that its view and the server's agree again before anything is sent.
  if (madeWithCharset) handle->charset = madeWithCharset;
  if (multiStatements) {
    if (mysql_set_server_option(handle, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) return clientError(handle);
    multiStatements = false;
  }
  // The database first: the statements of the connect ran in it. Selected whatever the client
  // library believes: a holder that switched the server's session tracking off moved without
  // its knowing.
  const char* schema = nullptr;
  mariadb_get_infov(handle, MARIADB_CONNECTION_SCHEMA, &schema);
  if (!startDatabase.empty()) {
    if (mysql_select_db(handle, startDatabase.c_str()) != 0) return clientError(handle);
  } else if (schema && *schema) {
    // A session that began in no database cannot be taken out of the one it was moved to.
    return "Сеанс нельзя вернуть в исходное состояние: он начинался без базы данных, а теперь в базе " +
           std::string(schema) + ".";
  }
  if (isolation && !runAtConnect(handle, isolation)) return clientError(handle);
  if (!statement.empty() && !runAtConnect(handle, statement)) return clientError(handle);
  if (startCharset && handle->charset != startCharset &&
      mysql_set_character_set(handle, startCharset->csname) != 0)
    return clientError(handle);
  return std::nullopt;
}
