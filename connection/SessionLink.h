#pragma once
// How a connection's link to a server is made, and made again after it is lost: the servers of
// the list, the login, the database and character set the session starts in, the statements run
// at connect, TLS, and whether the server may ask for local files.
//
// Nothing of the application's goes to a server before the link is what was asked for: the
// statements run at connect are sent by this class after the TLS check (the client library's
// own init commands would run inside the connect, before a link without TLS could be refused),
// and a character set the server does not have is refused rather than replaced.
//
// Ownership: holds the password until it goes, and wipes it then. The handle it makes belongs
// to the caller.
//
// Threads: used by one thread at a time, with its connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/ClientHandles.h"
#include "connection/NodeChoice.h"
#include "connection/ServerList.h"

class LocalFileGuard;
struct ma_charset_info_st;  // MARIADB_CHARSET_INFO

// What the TLS keys of a connection string ask for. Any of them asks for TLS, and then a link
// without it is refused rather than made in clear text behind the user's back.
struct TlsRequest {
  std::string ca, cert, key;
  bool verify = false;
  bool wanted = false;

  TlsRequest() = default;
  // From a connection string as Open reads it (blanks and double quotes dropped).
  explicit TlsRequest(std::string_view text);
  bool anyZeroByte() const;
  // Whether SSL and SSL_VERIFY, where given, say 0 or 1.
  static bool SwitchesReadable(std::string_view text);
  // Sets the client library's TLS options; false when it refuses one.
  bool apply(st_mysql* handle) const;
};

class SessionLink {
 public:
  std::vector<HostPort> servers;
  std::size_t current = 0;  // the server the link is on
  std::string user, secret, database, socket, statement, charset;
  const char* isolation = nullptr;  // the statement that sets the isolation level, or none
  unsigned int timeout = 0;         // seconds for the connect; 0 for the client library's own
  TlsRequest tls;
  LocalFileGuard* localFiles = nullptr;  // the server may ask for the files this guard allows
  NodeChoice choice;                     // the order servers are tried in, and the Galera check
  // The session as Open left it, its statements run: what Restore puts a reset session back to.
  std::string startDatabase;
  const ma_charset_info_st* startCharset = nullptr;
  // Whether the session takes several statements in one text (AdoConnection::MultiStatements);
  // Restore switches it off.
  bool multiStatements = false;
  // The character set the current link was made with: a reset session falls back to it.
  const ma_charset_info_st* madeWithCharset = nullptr;

  SessionLink() = default;
  SessionLink(SessionLink&&) = default;
  SessionLink& operator=(SessionLink&&) = default;
  // The password is not left in freed memory (nor in a moved-from string's own buffer).
  ~SessionLink();

  // A link on the first server of the list that accepts, in the order the node choice gives,
  // into `handle`; the text to record when none does (the last server's refusal). A handle made
  // for a refused try is kept in `handle` (its error is the one told). A server that refused is
  // put aside.
  std::optional<std::string> Open(SessionHandle& handle);

  // After a lost link: a new session on the same server, else on the next that accepts in the
  // node choice's order. It starts in the database and character set the lost
  // session had last (the client library keeps track of both; they become the link's own), not
  // the ones first asked for, and runs the statements of the connect again. False, with the lost
  // handle kept, when no server accepts.
  bool Relink(SessionHandle& handle);

  // After the server reset the session (mysql_reset_connection): puts back what Open made of it
  // -- the database, the statements of the connect (the isolation level's, then the connection
  // string's) and the character set -- so that the next user finds the session as a new one.
  // The text to record when that cannot be done; the session is then not fit to be used.
  std::optional<std::string> Restore(st_mysql* handle);

  // A link that will never be made again needs no password: it is wiped now rather than held.
  void ForgetSecret() noexcept;

  // The character set the server reads the session's statements in (@@character_set_client,
  // one round trip); "" when it cannot say, the client library's error then on the handle.
  static std::string ServerCharset(st_mysql* handle);

 private:
  // A new handle with the link's options in `handle`; the text to record when the client
  // library refuses one (the handle, if made, is kept).
  std::optional<std::string> newHandle(SessionHandle& handle) const;
  // Connects the handle to one server and runs the statements of the connect; the text to
  // record when that fails. A handle that connected but is not what was asked for (no TLS, or
  // another character set), or whose statements failed, is closed.
  std::optional<std::string> connect(SessionHandle& handle, const HostPort& server);
  // On a new session: refuses it for its TLS or character set, then runs the statements of
  // the connect.
  std::optional<std::string> checkAndStart(st_mysql* handle) const;
};
