#pragma once
// Runs what a StatementReader reads, statement by statement through AdoConnection::Execute, and
// prints what each gives: every result (a CALL's too) through a ResultWriter, the rows it
// changed, or its errors on standard error; and carries out the client commands (source, quit,
// help, pager, warnings, …).
//
// Batch (the SQL argument, or standard input that is not a terminal): the first statement or
// command that fails stops the run, with `ERROR <number> (<state>) at line <n>: <text>` as the
// `mariadb` client prints it; with force the rest runs. Interactive (a terminal): a prompt with
// line editing, history and completion; errors are printed and the session goes on.
//
// Threads: used by one thread at a time, with its connection; Ctrl-C comes through a Cancel,
// whose watcher thread never uses this connection.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection/AdoConnection.h"
#include "tools/adosql/input/StatementReader.h"
#include "tools/adosql/output/ResultWriter.h"
#include "tools/adosql/session/Prompt.h"
#include "tools/adosql/session/Tee.h"

class AdoRecordSet;

namespace adosql {

class Cancel;
class Completion;
class Login;

class Session {
 public:
  struct Settings {
    bool force = false;         // batch: go on after a failure
    bool showWarnings = false;  // list the warnings a statement leaves (the warnings command)
    bool timing = true;         // interactive: the time each statement took
    std::string historyFile;    // interactive: where typed statements are kept; empty: nowhere
    std::string pager;          // interactive: the command results go through; empty: none
    std::string delimiter = ";";
    std::string prompt = kDefaultPrompt;  // with the escapes Prompt.h tells
    std::string tee;                      // a file all output is also appended to (Tee.h)
    bool sandbox = false;                 // as after the sandbox command, from the start
    bool binaryMode = false;  // a CR before a line's end is kept, not read as part of the break
    // As the mariadb client's -v: 1 echoes each statement before it runs; 2 also says what it
    // did after it in the forms it prints in batch (tsv, html, xml): "2 rows in set", "Query OK,
    // 1 row affected", and "Bye" at the end.
    int verbose = 0;
    bool lineNumbers = true;  // errors say "at line N"
    bool unbuffered = false;  // standard output flushed after each statement
  };

  static constexpr const char* kDefaultPrompt = "adosql> ";

  // Exit statuses.
  static constexpr int kOk = 0, kFailed = 1, kInterrupted = 130;

  // With a login, a link lost at the prompt is made again at the next statement, and the
  // connect command can reach another database or server.
  Session(host::Ref<AdoConnection> connection, ResultWriter& writer, Settings settings, Cancel* cancel = nullptr,
          Login* login = nullptr);
  ~Session();

  // Runs the statements of a text, such as the SQL given on the command line, as a batch. A
  // run of several texts (each -e) ends with SayBye.
  int RunText(std::string_view text);
  // What the mariadb client's -vv says when a batch ends ("Bye").
  void SayBye();
  // Runs the statements read from a stream until its end or quit: with a prompt and line
  // editing when it is a terminal (kOk when left), otherwise as a batch.
  int RunInput(std::FILE* in);

  // Whether any statement or command has failed so far.
  bool Failed() const noexcept { return failed_; }
  // The connection statements run on now: another than the one given after connect or a lost
  // link.
  const host::Ref<AdoConnection>& Connection() const noexcept { return connection_; }

  // Every entry of the errors from the position given (counted from 1) as the mariadb client
  // prints an error: `ERROR <number> (<SQLSTATE>)<where>: <text>`, a line each, made safe for a
  // terminal. The state is the one given, else that of a refused login, else HY000.
  static std::string ErrorLines(const AdoErrors& errors, int32_t from, const std::string& state,
                                const std::string& where);
  // ErrorLines written to standard error.
  static void PrintErrors(const AdoErrors& errors, int32_t from = 1, const std::string& state = "");

 private:
  // Where items come from: the SQL argument, standard input, or a file read by source.
  struct Source {
    std::string file;  // empty for the argument and standard input
    int depth = 0;     // files that source has opened to reach this one
  };
  enum class Flow { Go, Quit, Stop };

  // Runs each item as the reader completes it; flow tells how the last one went.
  StatementReader::Sink runner(StatementReader& reader, const Source& source, Flow& flow);
  // Tells the reader the session's backslash mode, as the server last reported it.
  void follow(StatementReader& reader) const;
  Flow runItem(const StatementReader::Item& item, StatementReader& reader, const Source& source);
  // Reads a whole stream as a batch.
  Flow runStream(std::FILE* in, StatementReader& reader, const Source& source);
  int runInteractive(std::FILE* in);
  Flow runStatement(const std::string& statement, bool vertical, int line, const Source& source);
  Flow runCommand(const StatementReader::Item& item, StatementReader& reader, const Source& source);
  Flow source(const std::string& argument, StatementReader& reader, int line, const Source& from);
  // A new session through the login, in place of the current one; false (said why) when none.
  bool reconnect();
  // Starts the tee on a file; false, said why, when the file cannot be used.
  bool startTee(const std::string& file);
  // The prompt for a new statement, its escapes filled in.
  std::string promptText(const StatementReader& reader);
  void status();
  // A failure of a statement or command: printed; answers whether the run goes on.
  Flow fail(std::string_view text, int line, const Source& source);
  // Prints a result; answers whether Ctrl-C stopped it, the rows printed in rows.
  bool writeResult(AdoRecordSet& recordSet, bool vertical, const std::string& statement, int64_t& rows);
  // " at line N" (and the file) for an error, unless line numbers are off or at the prompt.
  std::string errorPlace(int line, const Source& source) const;
  void writeCount(int64_t rows);
  void showWarnings();
  void help();
  void banner();
  std::FILE* openPager();
  void closePager(std::FILE* out);

  host::Ref<AdoConnection> connection_;
  ResultWriter& writer_;
  Settings settings_;
  Cancel* cancel_;
  Login* login_;
  Prompt prompt_;
  Tee tee_;
  long statements_ = 0;  // run so far, for the prompt's \c
  bool relinkDue_ = false;  // the link was lost: the next statement runs on a new session
  bool interactive_ = false;
  bool failed_ = false;
  bool interrupted_ = false;
  bool sandbox_ = false;
  bool multiStatements_ = false;  // the server takes several statements in one text
  std::string pager_;  // empty: results go to standard output
  std::string timingNote_;  // what the statement being printed took, for its count line
  std::unique_ptr<Completion> completion_;  // at the prompt only
};

}  // namespace adosql
