#include "connection/AdoConnection.h"

#include <errmsg.h>
#include <mariadb_ctype.h>
#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

#include "connection/ClientHandles.h"
#include "connection/ConnectionStringKeys.h"
#include "connection/LocalFileGuard.h"
#include "connection/Placeholders.h"
#include "connection/ResultHandOver.h"
#include "connection/SecretRedaction.h"
#include "connection/ServerList.h"
#include "connection/SessionHome.h"
#include "connection/SessionLink.h"
#include "connection/SqlLiteral.h"
#include "connection/sqltext/Text.h"
#include "core/AdoProperty.h"
#include "log/SharedLogFile.h"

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

// Whether a literal written next to this character would be read together with it.
bool joins(char c) noexcept {
  return sqltext::IsWordChar(c) || c == '\'' || c == '"' || c == '`' || c == '.' || c == '?' || c == '@';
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

struct AdoConnection::Session {
  SessionHandle handle;
};

inline st_mysql* AdoConnection::handle() const noexcept { return session_->handle.get(); }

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
  // A lent session goes back to its pool here when nobody closed it.
  if (handle() || home_) {
    Close();
    // A handle left by a failed Open is still held after Close: give it back too.
    session_->handle.reset();
  }
  queryLog_.reset();
  options_.clear();
}

void AdoConnection::recordError(std::string text) {
  const Ref<host::Error> error = AdoObject::recordError(std::move(text));
  if (errors_) errors_->Add2Cache(uint32_t(errors_->Count() + 1), error);
}

void AdoConnection::__ErrorMsg() {
  if (!handle()) {
    recordError(kNoHandle);
    return;
  }
  recordError("Error: " + std::to_string(mysql_errno(handle())) + std::string(kCrLf) + mysql_error(handle()));
}

namespace {

// The connection text as Open parses it: blanks and double quotes dropped wherever they stand.
std::string withoutBlanksAndQuotes(std::string_view text) {
  std::string working(text);
  working.erase(std::remove_if(working.begin(), working.end(), [](char c) { return c == ' ' || c == '"'; }),
                working.end());
  return working;
}

}  // namespace

std::vector<std::string> AdoConnection::UnknownKeys(std::string_view connectionString) {
  return ConnectionStringKeys::Unknown(withoutBlanksAndQuotes(AllTrimView(connectionString)));
}

AdoConnection::AdoConnection() : session_(std::make_unique<Session>()) {}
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
  // On the stack until the connect succeeds.
  SessionLink link;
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
  std::string unreadable;
  std::optional<NodeChoice> choice = NodeChoice::FromConnectionString(working, &unreadable);
  if (choice) link.choice = *choice;
  // A server may read local files only when the application says it loads them.
  if (ConnectionStringKeys::Value(working, "LOCAL_INFILE") == "1") {
    if (!localFiles_) localFiles_ = std::make_unique<LocalFileGuard>();
    link.localFiles = localFiles_.get();
  }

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
      holdsZeroByte(link.database) || holdsZeroByte(link.socket) || link.tls.anyZeroByte() ||
      !TlsRequest::SwitchesReadable(working) || !choice) {
    recordError("Ошибка программиста: неверно заданные параметры соединения." + std::string(kCrLf) +
                "Проверьте значения host и user.");
    return;
  }

  // The options as they are now; a link made again uses the same.
  // The option table is gone after Destroy; a connection used anyway opens with the defaults.
  link.isolation = isolationStatement(isolationLevel_);
  link.timeout = connectionTimeout_;
  if (const Option* charset = option(kOptionCharset);
      charset && !charset->current.asStringView().empty() && !(charset->current == charset->defaultValue))
    link.charset = charset->current.asString();
  const Option* reconnect = option(kOptionReconnect);
  const bool relinks = reconnect && reconnect->current == Usual(int32_t(1));

  initClientLibrary();
  state_ = kStateConnecting;
  if (std::optional<std::string> refused = link.Open(session_->handle)) {
    // The last server's refusal is the one recorded: Errors after a failed Open holds one entry.
    recordError(std::move(*refused));
    state_ = kStateClosed;
    return;
  }
  connectionString_ = std::string(text);  // a copy first: text may be a view of the old value
  defaultDatabase_ = link.database;
  logQueries_ = logging;
  noteAnswer();
  link_ = std::make_unique<SessionLink>(std::move(link));
  if (!relinks) link_->ForgetSecret();
  relinks_ = relinks;
  state_ = kStateOpen;
}

std::string AdoConnection::ServerAddress() const {
  if (!linked()) return "";
  const char* host = nullptr;
  unsigned int port = 0;
  if (mariadb_get_infov(handle(), MARIADB_CONNECTION_HOST, &host) != 0 || !host) return "";
  if (std::string_view(host) == "localhost") return "localhost";
  mariadb_get_infov(handle(), MARIADB_CONNECTION_PORT, &port);
  return HostPortText(host, port);
}

void AdoConnection::Close() {
  // A lent session goes home as the holder left it; its home makes it new for the next user.
  if (home_) {
    const std::shared_ptr<SessionHome> home = std::move(home_);
    home->TakeBack(*this);
  }
  link_.reset();
  relinks_ = false;
  resultsKept_ = false;
  keptStatement_.clear();
  if (state_ != kStateClosed && handle()) session_->handle.reset();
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
  return (state_ == kStateOpen || state_ >= kStateRunning) && handle();
}

std::string AdoConnection::Quote(const Usual& value) {
  // A string names the connection's character set.
  if (!linked()) {
    recordError(kNoHandle);
    return {};
  }
  std::string literal;
  if (std::string why = SqlLiteral::Append(literal, value, *handle()->charset); !why.empty()) {
    recordError(kNoLiteral + std::string(kCrLf) + why);
    return {};
  }
  return literal;
}

std::optional<std::string> AdoConnection::BindValues(std::string_view text, const Array& values) {
  if (!linked()) return std::nullopt;
  // The server this statement will run on: the link was checked (and made again) before.
  const sqltext::Server server{mariadb_connection(handle()) ? sqltext::ServerKind::MariaDB : sqltext::ServerKind::MySQL,
                               uint32_t(mysql_get_server_version(handle()))};
  const Placeholders found = FindPlaceholders(text, handle()->charset, server);
  const std::vector<std::size_t>& places = found.places;
  if (places.empty() && values.empty()) return std::string(text);  // nothing put in: nothing to misread
  std::size_t ambiguousAt = found.ambiguousAt;
  // Read in the character set the client library believes in; where that decides, it is asked
  // of the server once (the statement runs next, on this very session).
  if (ambiguousAt == std::string_view::npos && found.charsetDependentAt != std::string_view::npos) {
    const std::optional<bool> confirmed = charsetConfirmed();
    if (!confirmed) return std::nullopt;
    if (!*confirmed) ambiguousAt = found.charsetDependentAt;
  }
  if (ambiguousAt != std::string_view::npos) {
    recordError(kAmbiguousText + std::string(kCrLf) + "Позиция: " + std::to_string(ambiguousAt + 1) + ".");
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
    // A literal never joins what stands next to it: "LIKE?" must not become one name with the
    // character set's introducer, "?e1" a number with an exponent, "??" one number, "'a'?" one
    // text, "1.?" a decimal.
    if (places[i] > 0 && joins(text[places[i] - 1])) statement += ' ';
    statement += literal;
    const bool nextIsValue = i + 1 < places.size() && places[i + 1] == places[i] + 1;  // it brings its own blank
    if (places[i] + 1 < text.size() && joins(text[places[i] + 1]) && !nextIsValue) statement += ' ';
    copied = places[i] + 1;
  }
  statement.append(text.substr(copied));
  return statement;
}

std::optional<bool> AdoConnection::charsetConfirmed() {
  std::string taken;
  {
    Running running(state_);
    taken = SessionLink::ServerCharset(handle());
  }
  if (taken.empty()) {
    recordSendError();
    return std::nullopt;
  }
  return taken == mysql_character_set_name(handle());
}

std::optional<std::string> AdoConnection::StatementWithValues(std::string_view text, const Array& values) {
  // The link is checked (and, when lost, made again) before the values go in, so that they are
  // put into the text for the session that will run it.
  if (!ReadyForStatement()) return std::nullopt;
  return BindValues(text, values);
}

Ref<Object> AdoConnection::ExecuteParams(std::string_view text, const Array& values, Usual* rowCount) {
  // The statement is made before the row count is touched: the text may be a view of that
  // very variable.
  const std::string_view prepared = preparedText(text);
  std::optional<std::string> statement;
  if (!prepared.empty()) statement = StatementWithValues(prepared, values);
  if (rowCount) *rowCount = Usual(int32_t(0));
  if (!statement) return {};

  const Array result = __Query(*statement);
  if (result.size() < 3) return {};
  if (rowCount) *rowCount = result[2];
  return RecordSetForResult(Ref<Object>(this), ConnectionString(), *statement, result);
}

void AdoConnection::noteAnswer() noexcept {
  // Read from the handle itself: this runs after every statement.
  if (handle()) lastStatus_ = handle()->server_status;
}

bool AdoConnection::lostWork(unsigned int newStatus) const noexcept {
  const bool inTransaction = transactionLevel_ > 0 || (lastStatus_ & SERVER_STATUS_IN_TRANS);
  const bool autocommitLost = !(lastStatus_ & SERVER_STATUS_AUTOCOMMIT) && (newStatus & SERVER_STATUS_AUTOCOMMIT);
  return inTransaction || autocommitLost;
}

bool AdoConnection::__IsOpen() {
  if (!linked()) return false;
  dropKeptResults();
  if (mysql_ping(handle()) == 0) return true;
  // The client library never makes the link again itself; with automatic reconnection on, a
  // new session is made here, on the same server or the next of the list.
  if (!relinks_ || !link_->Relink(session_->handle)) {
    __ErrorMsg();
    return false;
  }
  // The server rolled back what the lost session had begun (by BeginTrans or in SQL); every
  // later statement would run outside it, in autocommit. Said once, as a lost link, and the
  // statement that asked is not run.
  const bool lost = lostWork(handle()->server_status);
  noteAnswer();
  if (lost) {
    transactionLevel_ = 0;
    recordError("Error: " + std::to_string(CR_SERVER_LOST) + std::string(kCrLf) +
                "Lost connection to server during a transaction; the link was re-established and the open "
                "transaction was lost");
    return false;
  }
  return true;
}

void AdoConnection::TakeSession(AdoConnection& from) {
  if (&from == this) return;
  const bool open = from.linked();
  // The handle first: one this connection still had is closed before its guard goes.
  session_->handle = std::move(from.session_->handle);
  link_ = std::move(from.link_);
  relinks_ = std::exchange(from.relinks_, false);
  localFiles_ = std::move(from.localFiles_);  // installed on the handle: they travel together
  lastStatus_ = std::exchange(from.lastStatus_, 0);
  resultsKept_ = std::exchange(from.resultsKept_, false);
  keptStatement_ = std::exchange(from.keptStatement_, std::string());
  transactionLevel_ = std::exchange(from.transactionLevel_, 0);
  logQueries_ = from.logQueries_;
  queryLog_ = from.queryLog_;
  state_ = open ? kStateOpen : kStateClosed;
  from.state_ = kStateClosed;
}

void AdoConnection::LendTo(std::shared_ptr<SessionHome> home) { home_ = std::move(home); }

bool AdoConnection::ResetSession() {
  if (!linked() || !link_) return false;
  dropKeptResults();
  int rc;
  {
    Running running(state_);
    rc = mysql_reset_connection(handle());
  }
  if (rc != 0) {
    __ErrorMsg();
    return false;
  }
  transactionLevel_ = 0;
  std::optional<std::string> failed;
  {
    Running running(state_);
    failed = link_->Restore(handle());
  }
  if (failed) {
    recordError(std::move(*failed));
    return false;
  }
  noteAnswer();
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
  const my_socket fd = mysql_get_socket(handle());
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
    rc = send(text);
    if (rc == 0) stored.reset(mysql_store_result(handle()));
  }
  if (rc != 0 || (!stored && mysql_errno(handle()) != 0)) {
    recordSendError();
    // The first result of a CALL lost on the client's side leaves the procedure's further
    // results on the link, and every later statement would be out of sync.
    if (rc == 0 && mysql_more_results(handle())) dropFurtherResults();
    return result(nullptr, 0, 0);
  }
  noteAnswer();
  const int32_t rows = clampedRowCount(mysql_affected_rows(handle()));
  const unsigned int fields = mysql_field_count(handle());
  if (mysql_more_results(handle())) {
    if (keepResults_) {
      resultsKept_ = true;
      keptStatement_ = std::string(text);
    } else {
      dropFurtherResults();
    }
  }

  if (stored && fields == 0) {
    stored.reset();
    if (mysql_errno(handle()) != 0)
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
  while (mysql_more_results(handle())) {
    if (mysql_next_result(handle()) > 0) {
      if (!recorded) recordSendError();
      return;
    }
    const StoredResult further(mysql_store_result(handle()));  // read whole, and let go
    if (!further && !recorded && mysql_errno(handle()) != 0) {
      recordSendError();
      recorded = true;
    }
  }
  // The procedure's own closing status: whether it left a transaction open.
  if (!recorded) noteAnswer();
}

void AdoConnection::dropKeptResults() {
  if (!resultsKept_) return;
  resultsKept_ = false;
  keptStatement_.clear();
  if (linked() && mysql_more_results(handle())) dropFurtherResults();
}

bool AdoConnection::KeepResults() const { return keepResults_; }
bool AdoConnection::KeepResults(bool keep) { return keepResults_ = keep; }

bool AdoConnection::MoreResults() const { return resultsKept_ && linked() && mysql_more_results(handle()); }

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
    rc = mysql_next_result(handle());
    if (rc == 0) stored.reset(mysql_store_result(handle()));
  }
  if (rc > 0 || (rc == 0 && !stored && mysql_errno(handle()) != 0)) {
    // The server ends the statement at a failing result: nothing follows it.
    resultsKept_ = false;
    recordSendError();
    return {};
  }
  noteAnswer();
  const std::string statement = keptStatement_;  // kept past the last result, as its Source
  if (rc != 0 || !mysql_more_results(handle())) {
    resultsKept_ = false;
    keptStatement_.clear();
  }
  if (rc != 0) return {};
  const int32_t rows = clampedRowCount(mysql_affected_rows(handle()));
  const unsigned int fields = mysql_field_count(handle());
  if (rowCount) *rowCount = Usual(rows);
  if (!stored || fields == 0) return {};
  const Array result = Array::Of(Usual(static_cast<void*>(stored.release())), Usual(int32_t(fields)), Usual(rows));
  return RecordSetForResult(Ref<Object>(this), ConnectionString(), statement, result);
}

unsigned long AdoConnection::SessionId() const { return linked() ? mysql_thread_id(handle()) : 0; }

unsigned int AdoConnection::WarningCount() const { return linked() ? mysql_warning_count(handle()) : 0; }

std::string AdoConnection::SqlState() const { return linked() ? std::string(mysql_sqlstate(handle())) : std::string(); }

unsigned int AdoConnection::ServerStatus() const { return linked() ? handle()->server_status : 0; }

bool AdoConnection::MultiStatements(bool on) {
  if (!linked()) return false;
  dropKeptResults();  // the link must be quiet for the command
  const bool set =
      mysql_set_server_option(handle(), on ? MYSQL_OPTION_MULTI_STATEMENTS_ON : MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0;
  // Remembered with the session, which a reset for the next holder must switch off again: the
  // server's reset leaves it as it is.
  if (set && link_) link_->multiStatements = on;
  return set;
}

bool AdoConnection::sendControl(std::string_view statement) {
  logStatement(statement);
  if (!readyForStatement()) return false;
  int rc;
  {
    Running running(state_);
    rc = send(statement);
  }
  if (rc != 0)
    recordSendError();
  else
    noteAnswer();
  return true;
}

int AdoConnection::send(std::string_view statement) {
  // A server may ask for a local file in answer to this statement: only one it names.
  const LocalFileGuard::Running named(localFiles_.get(), statement);
  // Sent whole, with its length: a zero byte inside must not cut the statement short.
  return mysql_real_query(handle(), statement.data(), statement.size());
}

void AdoConnection::recordSendError() {
  const unsigned int code = mysql_errno(handle());
  if (code != CR_SERVER_LOST && code != CR_SERVER_GONE_ERROR) {
    __ErrorMsg();
    return;
  }
  // The statement went out and no answer came: it may have run, in part or whole, or not at
  // all. It is never sent again (the client library's own reconnection, which would, is off).
  recordError("Error: " + std::to_string(code) + std::string(kCrLf) + mysql_error(handle()) +
              "; the link was lost before the answer came, and whether the statement ran is unknown");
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
