#pragma once
// One connection to a MySQL server: it reads its connection string and options, opens the link
// (SessionLink: the servers of a list, TLS, the statements of the connect) and makes it again
// when it is lost and automatic reconnection is on, runs statements and hands their results to
// recordsets (ResultHandOver), keeps the further results of a statement for NextResult, counts
// transactions and notices one lost with the link, writes values into SQL (SqlLiteral,
// Placeholders) and the statements it runs into the query log.
//
// Ownership: the connection owns its client-library handle (a SessionHandle, in its Session)
// from Open to Close; it shares the writer of its query log with every connection logging to
// the same file. A connection lent a session by a pool (LendTo) owns it until its Close, which
// gives it back to the pool instead of ending it.
//
// Threads: one thread at a time (the client library allows no more on one handle); connections
// on different threads work side by side.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AdoAdo.h"
#include "core/AdoErrors.h"

// The connection's own parts, complete where its code is: an application compiles against this
// header without them, and without the client library's.
class LocalFileGuard;
class SessionHome;
class SessionLink;
class SharedLogFile;
struct st_mysql;  // the client library's connection handle, MYSQL

class AdoConnection : public AdoAdo {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // What State answers; while a statement runs, kStateRunning is added to kStateOpen.
  enum StateValue : int32_t { kStateClosed = 0, kStateOpen = 1, kStateConnecting = 2, kStateRunning = 4 };
  // The IsolationLevel values that the next Open sets for the session (any other sets none).
  enum IsolationLevelValue : int32_t {
    kIsolationReadUncommitted = 256,
    kIsolationReadCommitted = 4096,
    kIsolationRepeatableRead = 65536,
    kIsolationSerializable = 1048576,
  };

  // Option numbers an application passes to __Options.
  static constexpr uint32_t kOptionCharset = 7;     // MYSQL_SET_CHARSET_NAME
  static constexpr uint32_t kOptionReconnect = 20;  // MYSQL_OPT_RECONNECT
  static constexpr uint32_t kOptionCount = 24;

  // Positions (0-based) in the array that __GetParamConnStr answers.
  enum ConnParam { kHost, kPort, kDatabase, kUser, kPassword, kStatement, kLogQuery, kConnParamCount };

  // Both arguments do nothing; callers pass them, so Init takes them.
  void Init(const host::Usual& = {}, const host::Usual& = {});
  AdoConnection();  // out of line: a member's type is complete only there
  ~AdoConnection() override;

  // Early-bound operations, in slot order (after Error, Destroy and Properties).
  void Destroy() override;
  virtual std::string ConnectionString() const;
  virtual std::string ConnectionString(std::string_view value);
  virtual int32_t ConnectionTimeout() const;
  virtual int32_t ConnectionTimeout(uint32_t seconds);
  virtual void Close();
  // Runs one statement, its text without a final ";" and then a final "\g", trimmed. The row
  // count, when given, receives the statement's row count (0 when nothing ran). Answers a new
  // recordset for a statement that returned rows, otherwise no object. The options are accepted
  // and not used.
  virtual host::Ref<host::Object> Execute(std::string_view text, host::Usual* rowCount = nullptr,
                                          const host::Usual& options = {});
  // Transactions: a count kept by the connection; the server does not nest them.
  virtual int32_t BeginTrans();
  virtual void CommitTrans();
  virtual void RollbackTrans();
  // Closes any earlier link and connects; the outcome is read from State, Errors and Error.
  // A user or password given here (not blank) wins over the connection string's.
  virtual void Open(const host::Usual& connectionString = {}, const host::Usual& user = {},
                    const host::Usual& password = {}, const host::Usual& options = {});
  virtual host::Ref<AdoErrors> Errors() const;
  virtual std::string DefaultDatabase() const;
  virtual std::string DefaultDatabase(std::string_view value);
  virtual int32_t IsolationLevel() const;
  virtual int32_t IsolationLevel(int32_t value);
  virtual int32_t CursorLocation() const;
  virtual int32_t CursorLocation(int32_t value);
  virtual int32_t Mode() const;
  virtual int32_t Mode(int32_t value);
  virtual std::string Provider() const;
  virtual std::string Provider(std::string_view value);
  virtual int32_t State() const;
  // The seven parameters of a connection string: host, port, database, user, password,
  // statement run at connect, query-log switch.
  virtual host::Array __GetParamConnStr(std::string_view connectionString) const;
  // Records the client library's last error.
  virtual void __ErrorMsg();
  // Runs one statement: {stored result or null, field count, row count}; {null, 0, 0} when
  // nothing ran or the statement failed. A stored result belongs to the caller.
  virtual host::Array __Query(std::string_view statement);
  virtual host::Symbol __ModeTimeStamp() const;
  virtual host::Symbol __ModeTimeStamp(host::Symbol mode);
  virtual host::Symbol __ModeDateTime() const;
  virtual host::Symbol __ModeDateTime(host::Symbol mode);
  // Open, and the server answers (a lost link is recorded as an error; with automatic
  // reconnection on, a new session is made, on the same server or the next of the list). False,
  // once, when that lost an open transaction (begun by BeginTrans or in SQL, or autocommit off
  // where the new session has it on): that is recorded as a lost link (2013).
  virtual bool __IsOpen();
  // The current value of a client-library option; NIL for one that takes no value.
  virtual host::Usual __Options(uint32_t option) const;
  // Sets an option for the next Open; false for an unknown option or a value of the wrong type.
  virtual bool __Options(uint32_t option, const host::Usual& value);
  // The SQL literal of a value, which the server reads as that value whatever the session's
  // sql_mode, backslash mode or character set (SqlLiteral tells the forms): a string is 'text'
  // with its quotes doubled when it is text of the connection's character set without control
  // bytes, backslashes or backticks, otherwise a hexadecimal literal of that set
  // (_utf8mb4 X'5C'), or a binary one (X'FF') for bytes that are no text of it; LONG, DWORD
  // and INT64 as integers; a FLOAT as a DOUBLE literal that reads back as the same number; a
  // logic value as TRUE or FALSE; a DATE as 'YYYY-MM-DD'; an AdoDateTime as its SQL text; NIL,
  // the empty date, an AdoDateTime without a date and no object as NULL. Any other value (arrays, other
  // objects, code blocks, symbols, pointers), a NaN or an infinity, a date outside years 1 to
  // 9999, and a connection that is not open answer "" with the reason recorded: "" is never a
  // literal.
  virtual std::string Quote(const host::Usual& value);
  // Execute for a text with placeholders: each "?" outside quotes and comments is replaced by
  // Quote of the value in its place in `values` (a "?" in an executable comment /*! */ is sent
  // as it stands), and the statement then runs as Execute runs it, the text prepared the same
  // way first; a recordset's Source is the statement with the values in it. The link is
  // checked (and made again when lost) before the values go in. Nothing runs, and the reason
  // is recorded, when the counts differ, a value has no literal, or the server could read a
  // quote or comment of the text in more than one way (see BindValues). On a connection that
  // is not open nothing runs or is recorded, as with Execute.
  virtual host::Ref<host::Object> ExecuteParams(std::string_view text, const host::Array& values,
                                                host::Usual* rowCount = nullptr);

  // Further results of one statement (a CALL gives one for each result its body returns, then
  // its own status): by default read and dropped as the statement runs, so that the first
  // result is the answer. With KeepResults on, they wait after Execute, ExecuteParams and
  // __Query until NextResult takes them, one at a time; whatever is not taken is read and
  // dropped before the connection's next statement (its failure then recorded there).
  virtual bool KeepResults() const;
  virtual bool KeepResults(bool keep);
  // Whether the statement last run has a result that NextResult has not taken yet.
  virtual bool MoreResults() const;
  // The next result of the statement last run: a recordset for one with rows, no object for
  // one without (its row count in rowCount, when given) and when there is none (rowCount 0).
  // A result that fails (a statement of the procedure) records the error and ends the
  // statement there.
  virtual host::Ref<host::Object> NextResult(host::Usual* rowCount = nullptr);

  // Whether a statement may run now: what a recordset's Open and a command's Execute ask
  // before they run one. For a connection of this class, the link's own check
  // (readyForStatement: no round trip while the link is healthy); for one of a subclass,
  // __IsOpen, which the subclass may have made its own, as often as before. C++ only.
  bool ReadyForStatement();

  // The server's id of this connection's session (what CONNECTION_ID() answers there, and what
  // KILL takes), asked of the client library without a round trip; 0 when not open. It
  // changes when an automatic reconnection makes a new session.
  unsigned long SessionId() const;
  // The server this connection is on, as "host:port" ("[v6]:port"), or "localhost" over the
  // local socket; "" when not open. With a list of servers in SERVER, the one that accepted
  // (or that a lost link moved to). C++ only.
  std::string ServerAddress() const;
  // The warnings the statement last run left on the server (what SHOW WARNINGS lists); 0 when
  // not open. C++ only, as SessionId and SqlState.
  unsigned int WarningCount() const;
  // The SQLSTATE of the client library's last error ("42S02"), "00000" after a success; empty
  // when not open.
  std::string SqlState() const;
  // The server's status flags (SERVER_STATUS_* of mysql_com.h) in the last answer read on this
  // connection: how the last statement, or result of one, left the session (say,
  // SERVER_STATUS_NO_BACKSLASH_ESCAPES); 0 when not open. The server sets a flag when a
  // statement changes it; one a stored routine changed and put back can be stale. C++ only.
  unsigned int ServerStatus() const;
  // Whether the server takes a text of several statements separated by ";" and answers each in
  // turn (the results after the first follow as a CALL's do); off until set, for this session
  // (a link made again has it off). False when not open or the server refused; nothing is
  // recorded. C++ only.
  bool MultiStatements(bool on);

  // The statement with each placeholder replaced by Quote of its value (with a blank between
  // a literal and a neighbour it would otherwise join: a word, a quote, ".", "@", another
  // value). The text is read as the server it goes to reads it (Placeholders), with the
  // multi-byte characters of the connection's character set taken whole. What the client
  // cannot know is refused rather than guessed: a quoted text whose end depends on the
  // session's backslash mode (the flag the server reports it by can be stale) or on
  // ANSI_QUOTES; where the character set decides the reading (a byte past ASCII before a
  // backslash or a backtick, or after "--"), the set is first confirmed with the server, one
  // round trip. Nothing (and nothing recorded) on a connection that is not open. C++ only: it
  // has no name for late binding.
  std::optional<std::string> BindValues(std::string_view text, const host::Array& values);
  // What ExecuteParams runs, on a connection and on a command: ReadyForStatement, then
  // BindValues, so that the values are put in for the session that will run the statement.
  // C++ only.
  std::optional<std::string> StatementWithValues(std::string_view text, const host::Array& values);

  // The keys of a connection string that Open does not read, as written there, each once and
  // in order; read the way Open reads the string (blanks and double quotes dropped). Open
  // ignores such a key, so a misspelled one (SERVR=) would otherwise go unnoticed. Only names
  // that look like keys are answered, never a piece of a value. C++ only.
  static std::vector<std::string> UnknownKeys(std::string_view connectionString);

  // Lending sessions (C++ only): a pool keeps its sessions in connections of its own and lends
  // each to a new connection for one use, so that nothing of one user's object -- its errors,
  // settings, a reference kept after the use -- reaches the next.

  // Moves the session of `from` into this connection, which holds none: the link (and what
  // makes it again), the results kept, the transactions counted and the query log written to.
  // `from` is left closed, with nothing of the session. The settings of each object
  // (ConnectionString, IsolationLevel, options, KeepResults) stay with it.
  void TakeSession(AdoConnection& from);
  // From now on the next Close -- called, run by Open first, or run at the end of the object's
  // life -- hands the session to `home` (SessionHome::TakeBack) instead of ending it.
  void LendTo(std::shared_ptr<SessionHome> home);
  // Where the session is lent from; null for a connection whose session is its own.
  const SessionHome* LentFrom() const noexcept { return home_.get(); }
  // Makes the session as Open left it, for its next user: drops the results kept, has the
  // server reset the session (mysql_reset_connection: an open transaction rolled back,
  // temporary tables dropped, user and table locks released, session and user variables gone,
  // autocommit on), then sets up again what Open set up -- the database, the isolation level,
  // the statement of the connection string, the character set. One round trip when the holder
  // changed none of these. The count of transactions goes to 0. False, with the reason
  // recorded, when the session could not be made new; it is then unfit for another user.
  bool ResetSession();

 protected:
  struct Option {
    host::UsualType required = host::UsualType::Nil;  // Nil: the option takes no value
    host::Usual defaultValue;
    host::Usual current;
  };
  const Option* option(uint32_t number) const;

  // A failure recorded on the object (AdoObject::recordError) and appended to Errors.
  void recordError(std::string text);
  void logStatement(std::string_view statement);
  // Whether the link may take a statement: open, and either quiet (checked without a round
  // trip) or answering __IsOpen's ping, which also reconnects or records the loss.
  bool readyForStatement();
  // Open, or running a statement, with a handle: what the connection itself knows, without
  // asking the server.
  bool linked() const noexcept;
  // Sends a transaction statement on a live link; false when the link is not open.
  bool sendControl(std::string_view statement);
  // Reads and frees the results that follow the first one of a statement.
  void dropFurtherResults();
  // Drops the results that KeepResults kept and nobody took, before the link is used again.
  void dropKeptResults();
  // Sends a statement on the link as it is; 0 or the client library's error code.
  int send(std::string_view statement);
  // Records the client library's last error after a statement was sent; when the link died
  // before its answer came, says that nobody knows whether it ran.
  void recordSendError();
  // Whether the server reads the session's statements in the character set the client library
  // believes in; none, with the error recorded, when it cannot be asked.
  std::optional<bool> charsetConfirmed();
  // Keeps the server's status of the answer just read: whether a transaction is open and
  // whether the session commits each statement itself, for when the link is lost.
  void noteAnswer() noexcept;
  // After __IsOpen made the link again: whether the lost session had work the new one cannot
  // have (an open transaction, or autocommit off where the new session has it on).
  bool lostWork(unsigned int newStatus) const noexcept;

  host::Ref<AdoErrors> errors_;
  std::string connectionString_;
  uint32_t connectionTimeout_ = 15;
  int32_t cursorLocation_ = 3;
  std::string defaultDatabase_;
  int32_t isolationLevel_ = -1;
  int32_t mode_ = 0;
  std::string provider_;
  int32_t state_ = 0;
  int32_t transactionLevel_ = 0;
  bool logQueries_ = false;
  host::Symbol modeTimeStamp_;
  host::Symbol modeDateTime_;
  std::vector<Option> options_;  // empty after Destroy
  bool keepResults_ = false;
  bool resultsKept_ = false;    // further results of the last statement wait for NextResult
  std::string keptStatement_;   // that statement, the Source of the recordsets NextResult makes
  // What the link was made with, kept while open: what a lost link is made again with
  // (automatic reconnection on; without it the password is not kept) and what a reset session
  // is set up again with.
  std::unique_ptr<SessionLink> link_;
  bool relinks_ = false;  // a lost link is made again (automatic reconnection on)
  std::shared_ptr<SessionHome> home_;  // where a lent session goes back to; none for one's own
  std::unique_ptr<LocalFileGuard> localFiles_;  // made when the connection string allows local files
  unsigned int lastStatus_ = 0;  // the server's status flags in the last answer read
  std::shared_ptr<SharedLogFile> queryLog_;  // shared with every connection logging to the same file

 private:
  // The client library's handle, held from Open to Close, in a part of the connection made with
  // it (so never null) and defined with its code. Last, so destroyed first: the local-file guard
  // installed in the handle outlives it.
  struct Session;
  const std::unique_ptr<Session> session_;
  // The handle itself, or null.
  st_mysql* handle() const noexcept;
};
