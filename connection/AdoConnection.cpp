#include "connection/AdoConnection.h"

#include <errmsg.h>
#include <mariadb_ctype.h>
#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

#include "connection/ConnectionStringKeys.h"
#include "connection/ResultHandOver.h"
#include "connection/SecretRedaction.h"
#include "connection/ServerList.h"
#include "connection/SqlText.h"
#include "core/AdoProperty.h"
#include "log/SharedLogFile.h"
#include "values/AdoDateTime.h"

using namespace host;

const ClassInfo& AdoConnection::Class() {
  using C = AdoConnection;
  static const ClassInfo& info =
      ClassBuilder<C>("ADOCONNECTION", &AdoAdo::Class())
          .init(&C::Init)
          .method("DESTROY", &C::Destroy)
          .access("CONNECTIONSTRING", [](C& c) { return c.ConnectionString(); })
          .assign("CONNECTIONSTRING", [](C& c, std::string_view v) { return c.ConnectionString(v); })
          .access("CONNECTIONTIMEOUT", [](C& c) { return c.ConnectionTimeout(); })
          .assign("CONNECTIONTIMEOUT", [](C& c, uint32_t v) { return c.ConnectionTimeout(v); })
          .method("CLOSE", &C::Close)
          .method("EXECUTE", &C::Execute)
          .method("BEGINTRANS", &C::BeginTrans)
          .method("COMMITTRANS", &C::CommitTrans)
          .method("ROLLBACKTRANS", &C::RollbackTrans)
          .method("OPEN", &C::Open)
          .access("ERRORS", &C::Errors)
          .access("DEFAULTDATABASE", [](C& c) { return c.DefaultDatabase(); })
          .assign("DEFAULTDATABASE", [](C& c, std::string_view v) { return c.DefaultDatabase(v); })
          .access("ISOLATIONLEVEL", [](C& c) { return c.IsolationLevel(); })
          .assign("ISOLATIONLEVEL", [](C& c, int32_t v) { return c.IsolationLevel(v); })
          .access("CURSORLOCATION", [](C& c) { return c.CursorLocation(); })
          .assign("CURSORLOCATION", [](C& c, int32_t v) { return c.CursorLocation(v); })
          .access("MODE", [](C& c) { return c.Mode(); })
          .assign("MODE", [](C& c, int32_t v) { return c.Mode(v); })
          .access("PROVIDER", [](C& c) { return c.Provider(); })
          .assign("PROVIDER", [](C& c, std::string_view v) { return c.Provider(v); })
          .access("STATE", &C::State)
          .method("__GETPARAMCONNSTR", &C::__GetParamConnStr)
          .method("__ERRORMSG", &C::__ErrorMsg)
          .method("__QUERY", &C::__Query)
          .access("__MODETIMESTAMP", [](C& c) { return c.__ModeTimeStamp(); })
          .assign("__MODETIMESTAMP", [](C& c, Symbol v) { return c.__ModeTimeStamp(v); })
          .access("__MODEDATETIME", [](C& c) { return c.__ModeDateTime(); })
          .assign("__MODEDATETIME", [](C& c, Symbol v) { return c.__ModeDateTime(v); })
          .access("__ISOPEN", &C::__IsOpen)
          .access("__OPTIONS", [](C& c, uint32_t option) { return c.__Options(option); })
          .method("__OPTIONS", [](C& c, uint32_t option, Usual v) { return c.__Options(option, v); })
          .method("QUOTE", &C::Quote)
          .method("EXECUTEPARAMS", &C::ExecuteParams)
          .access("KEEPRESULTS", [](C& c) { return c.KeepResults(); })
          .assign("KEEPRESULTS", [](C& c, bool v) { return c.KeepResults(v); })
          .access("MORERESULTS", &C::MoreResults)
          .method("NEXTRESULT", [](C& c) { return c.NextResult(); })
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoConnection::Class);

const Symbol& asDateTime() {
  static const Symbol s = Symbol::Permanent("ASDATETIME");
  return s;
}

bool isDateTimeMode(Symbol mode) {
  static const Symbol asDate = Symbol::Permanent("ASDATE"), asString = Symbol::Permanent("ASSTRING");
  return mode == asDateTime() || mode == asDate || mode == asString;
}

template <class T, std::size_t N>
bool oneOf(T value, const std::array<T, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

constexpr std::string_view kCrLf = "\r\n";
// Row counts past 0x7FFFFFFE arrive as 0x7FFFFFFE; so does the client library's "no count"
// (all ones).
constexpr int32_t clampedRowCount(uint64_t reported) {
  return reported > 2147483646 ? 2147483646 : int32_t(reported);
}
static_assert(clampedRowCount(3) == 3 && clampedRowCount(2147483646) == 2147483646 &&
              clampedRowCount(2147483647) == 2147483646 && clampedRowCount(~uint64_t(0)) == 2147483646);

// The client library sets itself up on its first handle; doing it once, up front, keeps that
// set-up off the threads that later open connections side by side.
void initClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

const char* isolationStatement(int32_t level) {
  switch (level) {
    case AdoConnection::kIsolationReadUncommitted:
      return "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
    case AdoConnection::kIsolationReadCommitted:
      return "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED";
    case AdoConnection::kIsolationRepeatableRead:
      return "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ";
    case AdoConnection::kIsolationSerializable:
      return "SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE";
    default:
      return nullptr;
  }
}

bool holdsZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

// A text for the client library: an empty one is passed as no text at all.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

constexpr const char* kNoHandle = "Ошибка программиста: нулевой дескриптор (не могу определить код ошибки).";

// The text of Execute without its terminator, then trimmed.
std::string_view preparedText(std::string_view text) noexcept {
  return AllTrimView(sqltext::WithoutTerminator(text));
}

constexpr const char* kNoLiteral = "Ошибка программиста: значение нельзя записать в текст SQL.";
constexpr const char* kCountMismatch =
    "Ошибка программиста: число параметров не совпадает с числом значений.";
constexpr const char* kAmbiguousText =
    "Ошибка программиста: границы кавычек или комментария в тексте запроса зависят от режима или версии "
    "сервера.";

// Where the placeholders of a statement are, read as the session's server reads the text. The
// reading follows the server's own: a multi-byte character of the connection's character set
// is taken whole wherever it stands (the GBK character 0xE5 0x5C is no backslash, 0x81 0x60 no
// backtick); inside '...' and "..." a backslash takes the one byte after it, unless the session
// is in NO_BACKSLASH_ESCAPES mode; a doubled quote stays inside; "--" starts a comment only
// before a blank or a control byte; a comment /* */ ends at the first */, whatever quotes it
// holds.
//
// A "?" inside a comment is never a placeholder, executable comments /*! */ and /*M! */
// included, although the server runs those. A versioned one that the server does not run is
// skipped by looking for */ alone, quotes or not: a value put there, holding */, would close
// the comment and the rest of it would run as SQL. And the number of values a statement takes
// must not depend on the version of the server it meets. A "?" left in one that runs reaches
// the server as it stands and is refused there as a syntax error.
//
// What the client cannot know is marked ambiguous rather than guessed, because a quote or
// comment read to another end than the server's would put a value's text outside its quotes:
// - "..." in a session with backslash escapes, when ANSI_QUOTES (an identifier, where a
//   backslash is itself) would end it elsewhere; the server does not report that mode;
// - an executable comment whose end depends on whether the server runs it (its version) or
//   reads /*M! at all (a MySQL server takes it for a plain comment), and an optimizer hint
//   /*+ */ whose end depends on whether quotes count in it;
// - "--" before a byte past ASCII, a blank or not by the character set's own table (latin1
//   0xA0 is one).
class PlaceholderScan {
 public:
  PlaceholderScan(std::string_view text, bool backslashEscapes, const MARIADB_CHARSET_INFO* charset)
      : s_(text),
        escapes_(backslashEscapes),
        charset_(charset && charset->char_maxlen > 1 ? charset : nullptr) {
    scan(0, false);
  }

  const std::vector<std::size_t>& placeholders() const noexcept { return placeholders_; }
  // The first place read in more than one way, or npos.
  std::size_t ambiguousAt() const noexcept { return ambiguous_; }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  // The length of the multi-byte character at i, or 0 for a byte that stands alone.
  std::size_t multiByte(std::size_t i) const noexcept {
    if (!charset_ || !charset_->mb_valid || static_cast<unsigned char>(s_[i]) < 0x80) return 0;
    const unsigned n = charset_->mb_valid(s_.data() + i, s_.data() + s_.size());
    return n > 1 ? n : 0;
  }
  bool at(std::size_t i, char c) const noexcept { return i < s_.size() && s_[i] == c; }
  void ambiguous(std::size_t i) noexcept { ambiguous_ = std::min(ambiguous_, i); }

  // Past the quote that closes the one at i; the end of the text when none does.
  std::size_t quotedEnd(std::size_t i, bool escapes) const noexcept {
    const char quote = s_[i];
    for (std::size_t j = i + 1; j < s_.size();) {
      if (const std::size_t n = multiByte(j)) {
        j += n;
      } else if (escapes && s_[j] == '\\') {
        j += 2;
      } else if (s_[j] != quote) {
        ++j;
      } else if (at(j + 1, quote)) {
        j += 2;
      } else {
        return j + 1;
      }
    }
    return s_.size();
  }
  std::size_t lineEnd(std::size_t i) const noexcept {
    const std::size_t end = s_.find('\n', i);
    return end == npos ? s_.size() : end + 1;
  }
  // Past the */ that ends the comment whose /* is at i, as the server skips one: byte by
  // byte, with `nesting` levels of inner /* */ allowed.
  std::size_t skippedEnd(std::size_t i, int nesting) const noexcept {
    for (std::size_t j = i + 2; j < s_.size();) {
      if (nesting > 0 && s_[j] == '/' && at(j + 1, '*')) {
        j = skippedEnd(j, nesting - 1);
      } else if (s_[j] == '*' && at(j + 1, '/')) {
        return j + 2;
      } else {
        ++j;
      }
    }
    return s_.size();
  }
  // Past the comment whose /* is at i.
  std::size_t commentEnd(std::size_t i, bool inExecutable) {
    const bool mariaOnly = at(i + 2, 'M') && at(i + 3, '!');
    if (at(i + 2, '+')) {
      // An optimizer hint: a plain comment here, but a MySQL server reads it with a scanner of
      // its own, which knows quoted names.
      const std::size_t plain = skippedEnd(i, 0);
      if (inExecutable || scan(i + 3, true) != plain) ambiguous(i);
      return plain;
    }
    if (!mariaOnly && !at(i + 2, '!')) return skippedEnd(i, 0);
    if (inExecutable) {  // the server's reading of this one depends on too much
      ambiguous(i);
      return s_.size();
    }
    std::size_t body = i + (mariaOnly ? 4 : 3);
    std::size_t digits = 0;
    while (digits < 6 && body + digits < s_.size() && s_[body + digits] >= '0' && s_[body + digits] <= '9')
      ++digits;
    const bool versioned = digits >= 5;
    if (versioned) body += digits;
    const std::size_t run = scan(body, true);
    if ((versioned && skippedEnd(i, 1) != run) || (mariaOnly && skippedEnd(i, 0) != run)) ambiguous(i);
    return run;
  }
  // Reads from i to the end, or, inside an executable comment, past its */.
  std::size_t scan(std::size_t i, bool inExecutable) {
    while (i < s_.size()) {
      if (const std::size_t n = multiByte(i)) {
        i += n;
        continue;
      }
      switch (s_[i]) {
        case '\'':
          i = quotedEnd(i, escapes_);
          continue;
        case '`':
          i = quotedEnd(i, false);
          continue;
        case '"': {
          const std::size_t end = quotedEnd(i, escapes_);
          if (escapes_ && quotedEnd(i, false) != end) ambiguous(i);
          i = end;
          continue;
        }
        case '#':
          i = lineEnd(i);
          continue;
        case '-':
          if (at(i + 1, '-')) {
            const unsigned char next = i + 2 < s_.size() ? static_cast<unsigned char>(s_[i + 2]) : 0;
            if (next <= 0x20 || next == 0x7F) {
              i = lineEnd(i);
              continue;
            }
            if (next >= 0x80) ambiguous(i);
          }
          break;
        case '/':
          if (at(i + 1, '*')) {
            i = commentEnd(i, inExecutable);
            continue;
          }
          break;
        case '*':
          if (inExecutable && at(i + 1, '/')) return i + 2;
          break;
        case '?':
          if (!inExecutable) placeholders_.push_back(i);
          break;
        default:
          break;
      }
      ++i;
    }
    return s_.size();
  }

  std::string_view s_;
  bool escapes_;
  const MARIADB_CHARSET_INFO* charset_;
  std::vector<std::size_t> placeholders_;
  std::size_t ambiguous_ = npos;
};

template <class Number>
void appendNumber(std::string& out, Number n) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, written.ptr);
}

// State is 4 higher while the client library works on a statement.
class Running {
 public:
  explicit Running(int32_t& state) : state_(state), saved_(state) { state_ += AdoConnection::kStateRunning; }
  ~Running() { state_ = saved_; }
  Running(const Running&) = delete;

 private:
  int32_t& state_;
  int32_t saved_;
};
}  // namespace

void AdoConnection::Init(const Usual&, const Usual&) {
  AdoAdo::Init();
  properties_->Add2Cache(1, New<AdoProperty>());
  errors_ = New<AdoErrors>();
  logQueries_ = false;
  connectionTimeout_ = 15;
  cursorLocation_ = 3;
  isolationLevel_ = -1;
  mode_ = 0;
  transactionLevel_ = 0;
  state_ = kStateClosed;
  modeTimeStamp_ = modeDateTime_ = asDateTime();
  options_.assign(kOptionCount, Option{});
  options_[kOptionCharset] = Option{UsualType::String, Usual(""), Usual("")};
  options_[kOptionReconnect] = Option{UsualType::Long, Usual(int32_t(0)), Usual(int32_t(0))};
}

void AdoConnection::Destroy() {
  AdoAdo::Destroy();
  if (errors_) {
    errors_->Destroy();
    errors_.reset();
  }
  connectionString_.clear();
  defaultDatabase_.clear();
  provider_.clear();
  if (handle_) {
    Close();
    // A handle left by a failed Open is still held after Close: give it back too.
    handle_.reset();
  }
  queryLog_.reset();
  options_.clear();
}

void AdoConnection::recordError(std::string text) {
  const Ref<host::Error> error = AdoObject::recordError(std::move(text));
  if (errors_) errors_->Add2Cache(uint32_t(errors_->Count() + 1), error);
}

void AdoConnection::__ErrorMsg() {
  if (!handle_) {
    recordError(kNoHandle);
    return;
  }
  recordError("Error: " + std::to_string(mysql_errno(handle_.get())) + std::string(kCrLf) + mysql_error(handle_.get()));
}

namespace {

// The connection text as Open parses it: blanks and double quotes dropped wherever they stand.
std::string withoutBlanksAndQuotes(std::string_view text) {
  std::string working(text);
  working.erase(std::remove_if(working.begin(), working.end(), [](char c) { return c == ' ' || c == '"'; }),
                working.end());
  return working;
}

// What the TLS keys ask for. Any of them asks for TLS, and then a link without it is refused
// rather than made in clear text behind the user's back.
struct TlsRequest {
  std::string ca, cert, key;
  bool verify = false;
  bool wanted = false;

  explicit TlsRequest(std::string_view text)
      : ca(ConnectionStringKeys::Value(text, "SSL_CA")),
        cert(ConnectionStringKeys::Value(text, "SSL_CERT")),
        key(ConnectionStringKeys::Value(text, "SSL_KEY")),
        verify(ConnectionStringKeys::Value(text, "SSL_VERIFY") == "1"),
        wanted(verify || ConnectionStringKeys::Value(text, "SSL") == "1" || !ca.empty() || !cert.empty() ||
               !key.empty()) {}

  bool anyZeroByte() const {
    return holdsZeroByte(ca) || holdsZeroByte(cert) || holdsZeroByte(key);
  }

  // Sets the client library's TLS options; false when it refuses one.
  bool apply(MYSQL* handle) const {
    if (!wanted) return true;
    const my_bool on = 1;
    bool ok = mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &on) == 0;
    if (!ca.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_CA, ca.c_str()) == 0;
    if (!cert.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_CERT, cert.c_str()) == 0;
    if (!key.empty()) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_KEY, key.c_str()) == 0;
    if (verify) ok = ok && mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on) == 0;
    return ok;
  }
};

}  // namespace

std::vector<std::string> AdoConnection::UnknownKeys(std::string_view connectionString) {
  return ConnectionStringKeys::Unknown(withoutBlanksAndQuotes(AllTrimView(connectionString)));
}

// Everything a link is made with, so that it can be made again on another server of the list.
struct AdoConnection::Link {
  std::vector<HostPort> servers;
  std::size_t current = 0;  // the server the link is on
  std::string user, secret, database, socket, statement, charset;
  const char* isolation = nullptr;
  unsigned int timeout = 0;
  bool reconnect = false;
  TlsRequest tls{""};

  Link() = default;
  Link(Link&&) = default;
  // The password is not left in freed memory (nor in a moved-from string's own buffer).
  ~Link() { explicit_bzero(secret.data(), secret.capacity()); }
};

AdoConnection::AdoConnection() = default;
AdoConnection::~AdoConnection() = default;

void AdoConnection::Open(const Usual& connectionString, const Usual& user, const Usual& password,
                         const Usual&) {
  Close();

  const std::string_view text = connectionString.isString() ? AllTrimView(connectionString.asStringView())
                                                            : std::string_view(connectionString_);
  const std::string working = withoutBlanksAndQuotes(text);
  if (working.empty()) {
    recordError("Ошибка программиста: не задана строка соединения.");
    return;
  }

  const Array params = __GetParamConnStr(working);
  // On the stack: kept (moved to the heap) only when a lost link may be made again elsewhere.
  Link link;
  // A port past 65535 would be wrapped by the client library onto some other port.
  std::optional<std::vector<HostPort>> servers = ParseServerList(params[kHost].asStringView(), params[kPort].asStringView());
  if (servers) link.servers = std::move(*servers);
  link.database = params[kDatabase].asString();
  if (link.database.empty()) link.database = defaultDatabase_;
  auto given = [](const Usual& arg, const Usual& parsed) {
    return arg.isString() && !AllTrimView(arg.asStringView()).empty() ? arg.asString() : parsed.asString();
  };
  link.user = given(user, params[kUser]);
  link.secret = given(password, params[kPassword]);
  link.statement = params[kStatement].asString();
  // The unix socket of a local server; the client library's own when not given.
  link.socket = ConnectionStringKeys::Value(working, "SOCKET");
  link.tls = TlsRequest(working);

  const bool logging = params[kLogQuery].asStringView() == "1" || logQueries_;
  if (logging) {
    // Every connection of the process that logs shares the one writer of the file. The earlier
    // share goes first, so a log that nobody else holds is closed before it is opened anew.
    queryLog_.reset();
    queryLog_ = SharedLogFile::Open("C:\\MyQuery.log");
  }

  // The client library reads host, user, password and database up to a zero byte:
  // "PWD=right\0junk" would log in and "SERVER=127.0.0.1\0evil" connect, although neither is
  // what was given.
  const bool hostsGiven = servers && std::none_of(link.servers.begin(), link.servers.end(), [](const HostPort& s) {
    return s.host.empty() || holdsZeroByte(s.host);
  });
  if (!hostsGiven || link.user.empty() || holdsZeroByte(link.user) || holdsZeroByte(link.secret) ||
      holdsZeroByte(link.database) || holdsZeroByte(link.socket) || link.tls.anyZeroByte()) {
    recordError("Ошибка программиста: неверно заданные параметры соединения." + std::string(kCrLf) +
                "Проверьте значения host и user.");
    return;
  }

  // The options as they are now; a reconnection to another server of the list uses the same.
  // The option table is gone after Destroy; a connection used anyway opens with the defaults.
  link.isolation = isolationStatement(isolationLevel_);
  link.timeout = connectionTimeout_;
  if (const Option* charset = option(kOptionCharset);
      charset && !charset->current.asStringView().empty() && !(charset->current == charset->defaultValue))
    link.charset = charset->current.asString();
  const Option* reconnect = option(kOptionReconnect);
  link.reconnect = reconnect && reconnect->current == Usual(int32_t(1));

  initClientLibrary();
  for (std::size_t i = 0; i < link.servers.size(); ++i) {
    if (std::optional<std::string> refused = newHandle(link)) {
      recordError(std::move(*refused));
      return;
    }
    state_ = kStateConnecting;
    const Connect outcome = connect(link, link.servers[i]);
    if (outcome == Connect::Made) {
      link.current = i;
      break;
    }
    if (i + 1 < link.servers.size()) continue;
    // The last server's refusal is the one recorded: Errors after a failed Open holds one entry.
    if (outcome == Connect::Refused) __ErrorMsg();
    if (outcome == Connect::NoTls) {
      handle_.reset();
      recordError("Error: " + std::to_string(CR_SSL_CONNECTION_ERROR) + std::string(kCrLf) +
                  "TLS/SSL error: SSL is required, but the server does not support it");
    }
    state_ = kStateClosed;
    return;
  }
  connectionString_ = std::string(text);  // a copy first: text may be a view of the old value
  defaultDatabase_ = link.database;
  logQueries_ = logging;
  // Only a list of servers with reconnection on ever makes the link again itself.
  if (link.reconnect && link.servers.size() > 1) link_ = std::make_unique<Link>(std::move(link));
  state_ = kStateOpen;
}

std::optional<std::string> AdoConnection::newHandle(const Link& link) {
  // A handle left by a failed Open is given back before a new one is made: initialising it
  // again in place would lose what the client library allocated for it.
  handle_.reset();
  handle_.reset(mysql_init(nullptr));
  if (!handle_)
    return "Не могу создать дескриптор подключения !" + std::string(kCrLf) + "Возможно, не хватает памяти.";

  const my_bool on = 1;
  bool refused = false;
  if (link.isolation) refused = refused || mysql_options(handle_.get(), MYSQL_INIT_COMMAND, link.isolation) != 0;
  if (link.timeout != 0) refused = refused || mysql_options(handle_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &link.timeout) != 0;
  if (!link.statement.empty())
    refused = refused || mysql_options(handle_.get(), MYSQL_INIT_COMMAND, link.statement.c_str()) != 0;
  if (!link.charset.empty())
    refused = refused || mysql_options(handle_.get(), MYSQL_SET_CHARSET_NAME, link.charset.c_str()) != 0;
  if (link.reconnect) refused = refused || mysql_options(handle_.get(), MYSQL_OPT_RECONNECT, &on) != 0;
  refused = refused || !link.tls.apply(handle_.get());
  if (refused) return "Ошибка программиста: используется неизвестная опция для подключения.";
  return std::nullopt;
}

AdoConnection::Connect AdoConnection::connect(const Link& link, const HostPort& server) {
  if (!mysql_real_connect(handle_.get(), orNull(server.host), orNull(link.user), orNull(link.secret),
                          orNull(link.database), server.port, orNull(link.socket), CLIENT_REMEMBER_OPTIONS))
    return Connect::Refused;
  // The client library falls back to clear text when the server offers no TLS, unless it also
  // verifies the certificate. Nothing has been sent yet but the login's scramble: the link is
  // dropped before any statement or data could go over it unencrypted.
  if (link.tls.wanted && mysql_get_ssl_cipher(handle_.get()) == nullptr) return Connect::NoTls;
  return Connect::Made;
}

bool AdoConnection::moveToNextServer() {
  if (!link_) return false;
  // The lost handle keeps its error, recorded as the ping's when no other server answers.
  SessionHandle lost = std::move(handle_);
  const std::size_t count = link_->servers.size();
  for (std::size_t step = 1; step < count; ++step) {
    const std::size_t next = (link_->current + step) % count;
    if (newHandle(*link_)) break;
    if (connect(*link_, link_->servers[next]) == Connect::Made) {
      link_->current = next;
      return true;
    }
  }
  handle_ = std::move(lost);
  return false;
}

std::string AdoConnection::ServerAddress() const {
  if (!linked()) return "";
  const char* host = nullptr;
  unsigned int port = 0;
  if (mariadb_get_infov(handle_.get(), MARIADB_CONNECTION_HOST, &host) != 0 || !host) return "";
  if (std::string_view(host) == "localhost") return "localhost";
  mariadb_get_infov(handle_.get(), MARIADB_CONNECTION_PORT, &port);
  return HostPortText(host, port);
}

void AdoConnection::Close() {
  link_.reset();
  resultsKept_ = false;
  keptStatement_.clear();
  if (state_ != kStateClosed && handle_.get()) handle_.reset();
  transactionLevel_ = 0;
  state_ = kStateClosed;
  if (errors_) errors_->Clear();
}

Ref<Object> AdoConnection::Execute(std::string_view text, Usual* rowCount, const Usual&) {
  // A copy before the row count is touched: the text may be a view of that very variable.
  const std::string statement(preparedText(text));
  if (rowCount) *rowCount = Usual(int32_t(0));
  if (statement.empty()) return {};

  const Array result = __Query(statement);
  if (result.size() < 3) return {};
  if (rowCount) *rowCount = result[2];
  return RecordSetForResult(Ref<Object>(this), ConnectionString(), statement, result);
}

bool AdoConnection::linked() const noexcept {
  return (state_ == kStateOpen || state_ >= kStateRunning) && handle_;
}

void AdoConnection::appendString(std::string& out, std::string_view bytes) const {
  // The client library escapes for the character set and mode the server last reported: a
  // backslash before quotes and zero bytes, or, in NO_BACKSLASH_ESCAPES mode, quotes doubled
  // and everything else as it is.
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size() + 3);
  out[start] = '\'';
  const unsigned long n =
      mysql_real_escape_string(handle_.get(), out.data() + start + 1, bytes.data(), bytes.size());
  out[start + 1 + n] = '\'';
  out.resize(start + n + 2);
}

std::string AdoConnection::appendLiteral(std::string& out, const Usual& value) const {
  // Dates the text form cannot hold (it writes blanks for them) have no literal.
  auto validYear = [](Date d) { return d.year() >= 1 && d.year() <= 9999; };
  switch (value.type()) {
    case UsualType::Nil:
      out += "NULL";
      return {};
    case UsualType::String:
      appendString(out, value.asStringView());
      return {};
    case UsualType::Long:
      appendNumber(out, value.asLong());
      return {};
    case UsualType::DWord:
      appendNumber(out, value.asDWord());
      return {};
    case UsualType::Int64:
      appendNumber(out, value.asInt64());
      return {};
    case UsualType::Float: {
      // Shortest text that reads back as the same double, always with an exponent: the server
      // takes 1e-01 as a DOUBLE, as the host value is, but 0.1 as an exact DECIMAL, which
      // computes otherwise (0.1 + 0.2 is 0.3 there).
      const double d = value.asFloat();
      char buffer[32];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
      if (!std::isfinite(d)) return "Значение: " + std::string(buffer, written.ptr) + ".";
      out.append(buffer, written.ptr);
      return {};
    }
    case UsualType::Logic:
      out += value.asLogic() ? "TRUE" : "FALSE";
      return {};
    case UsualType::Date: {
      const Date d = value.asDate();
      if (d.isEmpty()) {
        out += "NULL";
        return {};
      }
      if (!validYear(d)) return "Дата вне годов 1–9999.";
      out += '\'';
      out += DToC(d, DateFormat::iso());
      out += '\'';
      return {};
    }
    case UsualType::Object: {
      Object* o = value.objectBorrowed();
      if (!o) {
        out += "NULL";
        return {};
      }
      if (auto* dt = dynamic_cast<AdoDateTime*>(o)) {
        const Date d = dt->DateVal();
        if (d.isEmpty()) {
          out += "NULL";
          return {};
        }
        if (!validYear(d)) return "Дата вне годов 1–9999.";
        // Escaped like any text: a subclass may write its own.
        appendString(out, dt->AsSQLString());
        return {};
      }
      return "Тип значения: OBJECT (" + o->classInfo().name().text() + ").";
    }
    default:
      return "Тип значения: " + TypeString(uint32_t(value.type())) + ".";
  }
}

std::string AdoConnection::Quote(const Usual& value) {
  // The character set that strings are escaped for lives in the handle.
  if (!linked()) {
    recordError(kNoHandle);
    return {};
  }
  std::string literal;
  if (std::string why = appendLiteral(literal, value); !why.empty()) {
    recordError(kNoLiteral + std::string(kCrLf) + why);
    return {};
  }
  return literal;
}

std::optional<std::string> AdoConnection::BindValues(std::string_view text, const Array& values) {
  if (!linked()) return std::nullopt;
  unsigned int status = 0;
  mariadb_get_infov(handle_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
  const PlaceholderScan scan(text, !(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES),
                             mariadb_get_charset_by_name(mysql_character_set_name(handle_.get())));
  const std::vector<std::size_t>& places = scan.placeholders();
  if (places.empty() && values.empty()) return std::string(text);  // nothing put in: nothing to misread
  if (scan.ambiguousAt() != std::string_view::npos) {
    recordError(kAmbiguousText + std::string(kCrLf) + "Позиция: " + std::to_string(scan.ambiguousAt() + 1) +
                ".");
    return std::nullopt;
  }
  if (places.size() != values.size()) {
    recordError(kCountMismatch + std::string(kCrLf) + "Параметров: " + std::to_string(places.size()) +
                ", значений: " + std::to_string(values.size()) + ".");
    return std::nullopt;
  }
  std::string statement;
  statement.reserve(text.size() + 16 * values.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Usual value = values[i];  // held: Quote may run a subclass's code
    const std::string literal = Quote(value);
    if (literal.empty()) return std::nullopt;  // Quote said why
    statement.append(text.substr(copied, places[i] - copied));
    statement += literal;
    copied = places[i] + 1;
  }
  statement.append(text.substr(copied));
  return statement;
}

Ref<Object> AdoConnection::ExecuteParams(std::string_view text, const Array& values, Usual* rowCount) {
  // The statement is made before the row count is touched: the text may be a view of that
  // very variable.
  const std::string_view prepared = preparedText(text);
  std::optional<std::string> statement;
  if (!prepared.empty()) statement = BindValues(prepared, values);
  if (rowCount) *rowCount = Usual(int32_t(0));
  if (!statement) return {};

  const Array result = __Query(*statement);
  if (result.size() < 3) return {};
  if (rowCount) *rowCount = result[2];
  return RecordSetForResult(Ref<Object>(this), ConnectionString(), *statement, result);
}

bool AdoConnection::__IsOpen() {
  if (!linked()) return false;
  dropKeptResults();
  const unsigned long session = mysql_thread_id(handle_.get());
  bool moved = false;
  if (mysql_ping(handle_.get()) != 0) {
    // The client library's reconnection tries the same server only; a list goes on to the next.
    moved = moveToNextServer();
    if (!moved) {
      __ErrorMsg();
      return false;
    }
  }
  // With automatic reconnection the ping may have replaced a lost link by a new session; the
  // server rolled back what the old one had begun, and every later statement would run in
  // autocommit. Said once, as a lost link, and the statement that asked is not run. (A session
  // on another server may carry the same number.)
  if (transactionLevel_ > 0 && (moved || mysql_thread_id(handle_.get()) != session)) {
    transactionLevel_ = 0;
    recordError("Error: " + std::to_string(CR_SERVER_LOST) + std::string(kCrLf) +
                "Lost connection to server during a transaction; the link was re-established and the open "
                "transaction was lost");
    return false;
  }
  return true;
}

bool AdoConnection::readyForStatement() {
  if (!linked()) return false;
  // Results kept and not taken would look like data nobody asked for, and put the link out
  // of step.
  dropKeptResults();
  // A link the server closed (KILL, shutdown, restart) or that holds data nobody asked for
  // shows as readable; a healthy idle link does not. The ping that __IsOpen sends costs a round
  // trip and resets the server's ROW_COUNT(), so it is kept for links that look lost.
  const my_socket fd = mysql_get_socket(handle_.get());
  pollfd link{fd, POLLIN | POLLRDHUP, 0};
  if (fd >= 0 && ::poll(&link, 1, 0) == 0) return true;
  return __IsOpen();
}

bool AdoConnection::ReadyForStatement() {
  // An override of __IsOpen may be C++ alone, which no registration by name shows (and the
  // registered member calls the virtual anyway): only this very class is known to have none.
  if (typeid(*this) == typeid(AdoConnection)) return readyForStatement();
  return __IsOpen();
}

void AdoConnection::logStatement(std::string_view statement) {
  if (!logQueries_ || !queryLog_) return;
  if (MayHoldSecret(statement))
    queryLog_->DebugMsg(RedactSecrets(statement));
  else
    queryLog_->DebugMsg(statement);
}

Array AdoConnection::__Query(std::string_view statement) {
  auto result = [](MYSQL_RES* stored, unsigned int fields, int32_t rows) {
    return Array::Of(Usual(static_cast<void*>(stored)), Usual(int32_t(fields)), Usual(rows));
  };
  const std::string_view text = AllTrimView(statement);
  if (text.empty() || !readyForStatement()) return result(nullptr, 0, 0);
  logStatement(text);

  StoredResult stored;
  int rc;
  {
    Running running(state_);
    // Sent whole, with its length: a zero byte inside must not cut the statement short.
    rc = mysql_real_query(handle_.get(), text.data(), text.size());
    if (rc == 0) stored.reset(mysql_store_result(handle_.get()));
  }
  if (rc != 0 || (!stored && mysql_errno(handle_.get()) != 0)) {
    __ErrorMsg();
    // The first result of a CALL lost on the client's side leaves the procedure's further
    // results on the link, and every later statement would be out of sync.
    if (rc == 0 && mysql_more_results(handle_.get())) dropFurtherResults();
    return result(nullptr, 0, 0);
  }
  const int32_t rows = clampedRowCount(mysql_affected_rows(handle_.get()));
  const unsigned int fields = mysql_field_count(handle_.get());
  if (mysql_more_results(handle_.get())) {
    if (keepResults_) {
      resultsKept_ = true;
      keptStatement_ = std::string(text);
    } else {
      dropFurtherResults();
    }
  }

  if (stored && fields == 0) {
    stored.reset();
    if (mysql_errno(handle_.get()) != 0)
      __ErrorMsg();
    else
      recordError("Не могу получить список полей.");
    return result(nullptr, 0, 0);
  }
  return result(stored.release(), fields, rows);
}

void AdoConnection::dropFurtherResults() {
  // A CALL leaves further results (at least a closing status) that would put every later
  // statement out of sync: the first result is the answer, the rest are read and dropped.
  // A later result that fails part-way (a subquery of the procedure returning two rows) comes
  // back from mysql_store_result as null with the error set; the server ends the statement
  // there. One lost on the client's side (memory) leaves the results after it on the link:
  // those are still read, and the first failure is the one recorded.
  Running running(state_);
  bool recorded = false;
  while (mysql_more_results(handle_.get())) {
    if (mysql_next_result(handle_.get()) > 0) {
      if (!recorded) __ErrorMsg();
      return;
    }
    const StoredResult further(mysql_store_result(handle_.get()));  // read whole, and let go
    if (!further && !recorded && mysql_errno(handle_.get()) != 0) {
      __ErrorMsg();
      recorded = true;
    }
  }
}

void AdoConnection::dropKeptResults() {
  if (!resultsKept_) return;
  resultsKept_ = false;
  keptStatement_.clear();
  if (linked() && mysql_more_results(handle_.get())) dropFurtherResults();
}

bool AdoConnection::KeepResults() const { return keepResults_; }
bool AdoConnection::KeepResults(bool keep) { return keepResults_ = keep; }

bool AdoConnection::MoreResults() const { return resultsKept_ && linked() && mysql_more_results(handle_.get()); }

Ref<Object> AdoConnection::NextResult(Usual* rowCount) {
  if (rowCount) *rowCount = Usual(int32_t(0));
  if (!MoreResults()) {
    resultsKept_ = false;
    return {};
  }
  StoredResult stored;
  int rc;
  {
    Running running(state_);
    rc = mysql_next_result(handle_.get());
    if (rc == 0) stored.reset(mysql_store_result(handle_.get()));
  }
  if (rc > 0 || (rc == 0 && !stored && mysql_errno(handle_.get()) != 0)) {
    // The server ends the statement at a failing result: nothing follows it.
    resultsKept_ = false;
    __ErrorMsg();
    return {};
  }
  const std::string statement = keptStatement_;  // kept past the last result, as its Source
  if (rc != 0 || !mysql_more_results(handle_.get())) {
    resultsKept_ = false;
    keptStatement_.clear();
  }
  if (rc != 0) return {};
  const int32_t rows = clampedRowCount(mysql_affected_rows(handle_.get()));
  const unsigned int fields = mysql_field_count(handle_.get());
  if (rowCount) *rowCount = Usual(rows);
  if (!stored || fields == 0) return {};
  const Array result = Array::Of(Usual(static_cast<void*>(stored.release())), Usual(int32_t(fields)), Usual(rows));
  return RecordSetForResult(Ref<Object>(this), ConnectionString(), statement, result);
}

unsigned long AdoConnection::SessionId() const { return linked() ? mysql_thread_id(handle_.get()) : 0; }

unsigned int AdoConnection::WarningCount() const { return linked() ? mysql_warning_count(handle_.get()) : 0; }

std::string AdoConnection::SqlState() const { return linked() ? std::string(mysql_sqlstate(handle_.get())) : std::string(); }

bool AdoConnection::sendControl(std::string_view statement) {
  logStatement(statement);
  if (!readyForStatement()) return false;
  int rc;
  {
    Running running(state_);
    rc = mysql_real_query(handle_.get(), statement.data(), statement.size());
  }
  if (rc != 0) __ErrorMsg();
  return true;
}

int32_t AdoConnection::BeginTrans() {
  if (sendControl("START TRANSACTION")) ++transactionLevel_;
  return transactionLevel_;
}

void AdoConnection::CommitTrans() {
  if (sendControl("COMMIT") && transactionLevel_ > 0) --transactionLevel_;
}

void AdoConnection::RollbackTrans() {
  if (sendControl("ROLLBACK") && transactionLevel_ > 0) --transactionLevel_;
}

std::string AdoConnection::ConnectionString() const { return connectionString_; }
std::string AdoConnection::ConnectionString(std::string_view value) {
  return connectionString_ = AllTrim(value);
}

int32_t AdoConnection::ConnectionTimeout() const { return int32_t(connectionTimeout_); }
int32_t AdoConnection::ConnectionTimeout(uint32_t seconds) {
  connectionTimeout_ = seconds;
  return ConnectionTimeout();
}

Ref<AdoErrors> AdoConnection::Errors() const { return errors_; }

std::string AdoConnection::DefaultDatabase() const { return defaultDatabase_; }
std::string AdoConnection::DefaultDatabase(std::string_view value) {
  return defaultDatabase_ = AllTrim(value);
}

int32_t AdoConnection::IsolationLevel() const { return isolationLevel_; }
int32_t AdoConnection::IsolationLevel(int32_t value) {
  if (oneOf(value, std::array{-1, 256, 4096, 65536, 1048576})) isolationLevel_ = value;
  return isolationLevel_;
}

int32_t AdoConnection::CursorLocation() const { return cursorLocation_; }
int32_t AdoConnection::CursorLocation(int32_t value) {
  if (oneOf(value, std::array{1, 2, 3})) cursorLocation_ = value;
  return cursorLocation_;
}

int32_t AdoConnection::Mode() const { return mode_; }
int32_t AdoConnection::Mode(int32_t value) {
  if (oneOf(value, std::array{0, 1, 2, 3, 4, 8, 12, 16, 32})) mode_ = value;
  return mode_;
}

std::string AdoConnection::Provider() const { return provider_; }
std::string AdoConnection::Provider(std::string_view value) { return provider_ = AllTrim(value); }

int32_t AdoConnection::State() const { return state_; }

Array AdoConnection::__GetParamConnStr(std::string_view text) const {
  // The defaults are shared values: copying one costs a count, not an allocation.
  static const Usual defaults[kConnParamCount] = {Usual("localhost"), Usual("0"), Usual(""), Usual("root"),
                                                  Usual(""),          Usual(""),  Usual("")};
  // In table order, so the later spelling of a position wins whatever the order in the text.
  static constexpr std::pair<std::string_view, ConnParam> keys[] = {
      {"SERVER", kHost},    {"PORT", kPort},         {"DATABASE", kDatabase}, {"USER", kUser},
      {"UID", kUser},       {"PASSWORD", kPassword}, {"PWD", kPassword},      {"STMTINIT", kStatement},
      {"STMT", kStatement}, {"LOG_QUERY", kLogQuery}};
  constexpr std::size_t kKeys = std::size(keys);

  // The first value of each key. Whole keys only: a key name inside a value (a password such
  // as "xSERVER=host2") must not redirect the connection.
  std::array<std::optional<std::string_view>, kKeys> first;
  ConnectionStringKeys::ForEachPair(text, [&](std::string_view key, std::string_view value) {
    // Keys are short: an upper-case copy in a small buffer, then whole-text comparisons.
    char upper[9];
    if (key.size() < 3 || key.size() > sizeof upper) return false;
    for (std::size_t i = 0; i < key.size(); ++i) upper[i] = UpperChar(key[i]);
    const std::string_view name(upper, key.size());
    for (std::size_t k = 0; k < kKeys; ++k)
      if (name == keys[k].first && !first[k]) first[k] = value;
    return false;
  });

  Array result{defaults[0], defaults[1], defaults[2], defaults[3], defaults[4], defaults[5], defaults[6]};
  for (std::size_t k = 0; k < kKeys; ++k)
    if (first[k]) result[keys[k].second] = Usual(*first[k]);
  return result;
}

Symbol AdoConnection::__ModeTimeStamp() const { return modeTimeStamp_; }
Symbol AdoConnection::__ModeTimeStamp(Symbol mode) {
  if (isDateTimeMode(mode)) modeTimeStamp_ = mode;
  return modeTimeStamp_;
}

Symbol AdoConnection::__ModeDateTime() const { return modeDateTime_; }
Symbol AdoConnection::__ModeDateTime(Symbol mode) {
  if (isDateTimeMode(mode)) modeDateTime_ = mode;
  return modeDateTime_;
}

const AdoConnection::Option* AdoConnection::option(uint32_t number) const {
  return number < options_.size() ? &options_[number] : nullptr;
}

Usual AdoConnection::__Options(uint32_t number) const {
  const Option* o = option(number);
  return o ? o->current : Usual();
}

bool AdoConnection::__Options(uint32_t number, const Usual& value) {
  const Option* o = option(number);
  if (!o || o->required == UsualType::Nil || value.type() != o->required) return false;
  options_[number].current = o->required == UsualType::String ? Usual(AllTrim(value.asStringView())) : value;
  return true;
}
