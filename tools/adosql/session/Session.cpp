#include "tools/adosql/session/Session.h"

#include <fcntl.h>
#include <mysql.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "connection/sqltext/Text.h"
#include "core/AdoCollectionBase.h"
#include "recordset/AdoRecordSet.h"
#include "tools/adosql/input/Completion.h"
#include "tools/adosql/input/History.h"
#include "tools/adosql/session/Cancel.h"
#include "tools/adosql/session/Login.h"
#include "tools/adosql/session/Prompt.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

// A file read by source may read another; a file that sources itself stops here.
constexpr int kMaxSourceDepth = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An error text made safe for a terminal line by line: the library ends its lines with CR LF.
std::string printableLines(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(at ? "\n" : "").append(PrintableText(line));
    at = end + 1;
  }
  return out;
}

// The library records a server's error as "Error: <number>\r\n<text>": the number, and the
// text after it; 0 and the whole text for its own errors.
std::pair<unsigned, std::string_view> splitError(std::string_view description) {
  constexpr std::string_view kPrefix = "Error: ";
  if (!description.starts_with(kPrefix)) return {0, description};
  std::size_t at = kPrefix.size();
  unsigned number = 0;
  while (at < description.size() && description[at] >= '0' && description[at] <= '9' && number < 100000)
    number = number * 10 + unsigned(description[at++] - '0');
  if (at == kPrefix.size()) return {0, description};
  std::string_view rest = description.substr(at);
  if (rest.starts_with("\r\n"))
    rest.remove_prefix(2);
  else if (rest.starts_with('\n'))
    rest.remove_prefix(1);
  else
    return {0, description};
  return {number, rest};
}

// Whether the last error says the link to the server is gone (the server went away, the link
// broke during a statement, or the session was killed).
bool linkLost(const AdoErrors& errors) {
  if (errors.Count() == 0) return false;
  const host::Ref<host::Object> item = errors.Item(host::Usual(errors.Count() - 1 + CollectionBase()));
  const auto* error = dynamic_cast<const host::Error*>(item.get());
  if (!error) return false;
  const unsigned number = splitError(error->Description).first;
  return number == 2006 || number == 2013 || number == 2055 || number == 1927 || number == 4031;
}

// The SQLSTATE of an error the client library no longer has a link to ask about (a refused
// connect): a server's refusals of a login as the server sends them, HY000 for the rest.
const char* refusalState(unsigned number) {
  switch (number) {
    case 1045:  // access denied
      return "28000";
    case 1044:  // no access to the database
    case 1049:  // no such database
      return "42000";
    case 1040:  // too many connections
    case 1251:  // an authentication method the client does not speak
      return "08004";
    default:
      return "HY000";
  }
}

std::string secondsText(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f sec",
                std::chrono::duration<double>(elapsed).count());
  return text;
}

// The line typed at the prompt, handed over by readline's callback.
struct TypedLine {
  bool done = false;
  bool end = false;  // end of input
  std::string text;
} typed;

extern "C" void takeLine(char* line) {
  typed.done = true;
  typed.end = line == nullptr;
  if (line) typed.text = line;
  std::free(line);
  // The terminal goes back to its own settings while the statement runs.
  rl_callback_handler_remove();
}

}  // namespace

Session::Session(host::Ref<AdoConnection> connection, ResultWriter& writer, Settings settings, Cancel* cancel,
                 Login* login)
    : connection_(std::move(connection)), writer_(writer), settings_(std::move(settings)), cancel_(cancel),
      login_(login),
      prompt_(settings_.prompt) {
  sandbox_ = settings_.sandbox;
  if (!settings_.tee.empty() && !sandbox_) startTee(settings_.tee);
  pager_ = settings_.pager;
  // Every result of a statement is printed, a CALL's too.
  connection_->KeepResults(true);
}

Session::~Session() = default;

int Session::RunText(std::string_view text) {
  StatementReader reader(settings_.delimiter);
  follow(reader);
  Flow flow = Flow::Go;
  const Source top;
  const StatementReader::Sink sink = runner(reader, top, flow);
  for (std::size_t at = 0; flow == Flow::Go && at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r') && !settings_.binaryMode) line.remove_suffix(1);
    reader.Line(line, sink);
    at = end + 1;
  }
  if (flow == Flow::Go) reader.Finish(sink);
  settings_.delimiter = reader.Delimiter();  // for the next text, as in one
  return interrupted_ ? kInterrupted : failed_ ? kFailed : kOk;
}

int Session::RunInput(std::FILE* in) {
  if (isatty(fileno(in))) return runInteractive(in);
  StatementReader reader(settings_.delimiter);
  follow(reader);
  runStream(in, reader, Source{});
  SayBye();
  return interrupted_ ? kInterrupted : failed_ ? kFailed : kOk;
}

void Session::SayBye() {
  if (settings_.verbose >= 2) std::fputs("Bye\n", stdout);
}

std::string Session::errorPlace(int line, const Source& source) const {
  std::string where;
  if (settings_.lineNumbers && (!interactive_ || !source.file.empty())) where = " at line " + std::to_string(line);
  if (!source.file.empty()) where += " in file: '" + PrintableText(source.file) + "'";
  return where;
}

Session::Flow Session::runStream(std::FILE* in, StatementReader& reader, const Source& source) {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  Flow flow = Flow::Go;
  const StatementReader::Sink sink = runner(reader, source, flow);
  for (ssize_t n; flow == Flow::Go && (n = getline(&buffer, &capacity, in)) >= 0;) {
    std::string_view line(buffer, std::size_t(n));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r') && !settings_.binaryMode) line.remove_suffix(1);
    reader.Line(line, sink);
  }
  std::free(buffer);
  if (flow == Flow::Go && std::ferror(in)) flow = fail("Error reading the input: " + std::string(std::strerror(errno)), reader.LineNumber(), source);
  if (flow == Flow::Go) reader.Finish(sink);
  return flow;
}

StatementReader::Sink Session::runner(StatementReader& reader, const Source& source, Flow& flow) {
  return [this, &reader, &source, &flow](const StatementReader::Item& item) {
    flow = runItem(item, reader, source);
    follow(reader);
    return flow == Flow::Go;
  };
}

void Session::follow(StatementReader& reader) const {
  reader.SetBackslashEscapes(!(connection_->ServerStatus() & SERVER_STATUS_NO_BACKSLASH_ESCAPES));
}

Session::Flow Session::runItem(const StatementReader::Item& item, StatementReader& reader, const Source& source) {
  using Kind = StatementReader::Item::Kind;
  switch (item.kind) {
    case Kind::Statement:
      // A lost link is made again first, so that what follows is asked of the new session.
      if (relinkDue_ && !reconnect()) return fail("No connection: the statement was not run", item.line, source);
      // A text that another delimiter than ";" ends may hold several statements, which the
      // server then runs one after the other, as for the `mariadb` client. With ";" the
      // statements are cut here, so a quote misread could never hide a second one.
      if (const bool several = reader.Delimiter() != ";"; several != multiStatements_)
        multiStatements_ = connection_->MultiStatements(several) ? several : multiStatements_;
      return runStatement(item.text, item.vertical, item.line, source);
    case Kind::Command:
      return runCommand(item, reader, source);
    case Kind::Empty:
      // A stray delimiter: the client says so at the prompt, and passes over it in a script.
      return interactive_ && source.file.empty() ? fail("No query specified", item.line, source) : Flow::Go;
    case Kind::Error:
      return fail(item.text, item.line, source);
  }
  return Flow::Go;
}

Session::Flow Session::fail(std::string_view text, int line, const Source& source) {
  failed_ = true;
  std::fflush(stdout);
  const std::string where = errorPlace(line, source);
  std::fprintf(stderr, "ERROR%s: %s\n", where.c_str(), printableLines(text).c_str());
  if (settings_.force) return Flow::Go;
  // At the prompt a failure ends only the file being read; a batch stops.
  return interactive_ && source.file.empty() ? Flow::Go : Flow::Stop;
}

Session::Flow Session::runStatement(const std::string& statement, bool vertical, int line, const Source& source) {
  using Clock = std::chrono::steady_clock;
  if (relinkDue_ && !reconnect()) return fail("No connection: the statement was not run", line, source);
  ++statements_;
  const host::Ref<AdoErrors> errors = connection_->Errors();
  const int32_t before = errors ? errors->Count() : 0;
  auto failedSoFar = [&] { return errors && errors->Count() > before; };

  // -v: the statement as the mariadb client echoes it.
  if (settings_.verbose >= 1) std::printf("--------------\n%s\n--------------\n\n", statement.c_str());

  Clock::duration spent{};
  Clock::time_point started = Clock::now();
  if (cancel_) cancel_->Running(connection_->SessionId(), connection_->ServerAddress());
  host::Usual rows;
  host::Ref<AdoRecordSet> recordSet =
      host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute(statement, &rows));
  spent += Clock::now() - started;
  // Each result is printed as it comes: a CALL's status, the last, gives the count, and each
  // statement of several in one text gives its own. Once Ctrl-C has stopped the output, the
  // statement's other results are read but not printed.
  bool countDue = false;
  bool stopped = false;
  const bool sayDone = settings_.verbose >= 2 && writer_.MariadbBatchForm();
  for (;;) {
    const bool last = !connection_->MoreResults();
    if (recordSet) {
      int64_t printed = 0;
      if (!stopped) {
        if (cancel_) cancel_->Printing(true);
        stopped = writeResult(*recordSet, vertical, statement, printed);
        if (cancel_) cancel_->Printing(false);
        if (stopped) {
          std::fflush(stdout);
          std::fprintf(stderr, "Ctrl-C -- output stopped after %lld %s\n", static_cast<long long>(printed),
                       printed == 1 ? "row" : "rows");
        } else if (sayDone) {
          const unsigned warnings = connection_->WarningCount();
          std::string done = printed ? std::to_string(printed) + (printed == 1 ? " row in set" : " rows in set")
                                     : std::string("Empty set");
          if (warnings) done += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
          std::printf("%s\n\n", done.c_str());
        }
      }
      recordSet->Close();
      countDue = false;
    } else if (!last && !failedSoFar()) {
      writeCount(rows.asInt64());
    } else {
      countDue = !failedSoFar();
    }
    if (last) break;
    started = Clock::now();
    recordSet = host::dynamic_ref_cast<AdoRecordSet>(connection_->NextResult(&rows));
    spent += Clock::now() - started;
  }
  bool cancelled = false;
  if (cancel_) {
    cancel_->Idle();
    cancelled = cancel_->TakeCancelled();
  }

  const unsigned warnings = failedSoFar() ? 0 : connection_->WarningCount();
  timingNote_.clear();
  if (interactive_) {
    if (warnings) timingNote_ = ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    if (settings_.timing) timingNote_ += ", " + secondsText(spent);
  }
  if (countDue) {
    writeCount(rows.asInt64());
  } else if (!timingNote_.empty() && !failedSoFar() && writer_.ForPeople() && writer_.settings().rowCounts) {
    std::printf("(%s)\n", timingNote_.c_str() + 2);
  }
  timingNote_.clear();
  if (settings_.showWarnings && warnings) showWarnings();

  // A KILL that came after the statement had ended stopped nothing.
  if (cancelled && failedSoFar()) {
    std::fflush(stdout);
    std::fputs("Query aborted by Ctrl-C\n", stderr);
  }
  if (failedSoFar()) {
    failed_ = true;
    std::fflush(stdout);
    const std::string state = connection_->SqlState();
    const std::string where = errorPlace(line, source);
    const std::string text = ErrorLines(*errors, before + 1, state, where);
    std::fputs(text.c_str(), stderr);
    // At the prompt, as the mariadb client does, the next statement goes to a new session; a
    // batch stops here, or goes on failing with --force, rather than run its rest elsewhere.
    if (interactive_ && login_ && linkLost(*errors)) {
      relinkDue_ = true;
      std::fputs("The connection to the server was lost; the next statement opens a new session, without this "
                 "one's transaction, temporary tables, user variables or settings.\n",
                 stderr);
    }
  }
  if (settings_.unbuffered) std::fflush(stdout);
  if (cancelled && !interactive_) {
    interrupted_ = true;
    return Flow::Stop;
  }
  if (failedSoFar() && !settings_.force) return interactive_ && source.file.empty() ? Flow::Go : Flow::Stop;
  return Flow::Go;
}

void Session::writeCount(int64_t rows) {
  if (writer_.ForPeople()) {
    if (writer_.settings().rowCounts) std::fputs(ResultWriter::RowsText(rows, " affected" + timingNote_).c_str(), stdout);
  } else if (writer_.MariadbBatchForm()) {
    // As the mariadb client in batch: nothing, unless -v -v asks what each statement did.
    if (settings_.verbose >= 2)
      std::printf("Query OK, %lld %s affected\n\n", static_cast<long long>(rows), rows == 1 ? "row" : "rows");
  } else {
    // csv and json keep standard output for results only.
    std::fflush(stdout);
    std::fputs(ResultWriter::RowsText(rows, " affected" + timingNote_).c_str(), stderr);
  }
}

bool Session::writeResult(AdoRecordSet& recordSet, bool vertical, const std::string& statement, int64_t& rows) {
  // \G turns the table and tsv vertical, as in the mariadb client; the other formats keep their
  // own form (a JSON document stays one document).
  const ResultWriter::Format format = writer_.format();
  vertical = vertical && (format == ResultWriter::Format::Table || format == ResultWriter::Format::Tsv);
  std::FILE* out = openPager();
  bool stopped;
  if (out == stdout && !vertical) {
    rows = writer_.Write(recordSet, statement);
    stopped = writer_.Stopped();
  } else {
    ResultWriter writer = writer_.Onto(out, vertical ? ResultWriter::Format::Vertical : format);
    rows = writer.Write(recordSet, statement);
    writer.Finish();
    stopped = writer.Stopped();
  }
  closePager(out);
  return stopped;
}

std::FILE* Session::openPager() {
  if (pager_.empty() || !interactive_) return stdout;
  std::fflush(stdout);
  // A pager left early must not end adosql: writes to it just fail.
  signal(SIGPIPE, SIG_IGN);
  std::FILE* out = popen(pager_.c_str(), "w");
  if (!out) {
    signal(SIGPIPE, SIG_DFL);
    return stdout;
  }
  return out;
}

void Session::closePager(std::FILE* out) {
  if (out == stdout) return;
  pclose(out);
  signal(SIGPIPE, SIG_DFL);
}

void Session::showWarnings() {
  // Its own failure is not the user's statement's: each statement counts the errors it adds.
  const host::Ref<AdoRecordSet> list =
      host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute("SHOW WARNINGS"));
  if (list) {
    std::string text;
    for (list->GoTop(); !list->EoF(); list->Skip()) {
      text += PrintableText(std::string(list->FieldText(1).value_or(""))) + " (Code " +
              std::string(list->FieldText(2).value_or("")) + "): " +
              PrintableText(std::string(list->FieldText(3).value_or(""))) + "\n";
    }
    list->Close();
    std::fputs(text.c_str(), stdout);
  }
}

Session::Flow Session::runCommand(const StatementReader::Item& item, StatementReader& reader, const Source& source) {
  const std::string& name = item.command;
  const std::string& argument = item.text;
  if (name == "quit" || name == "exit") return Flow::Quit;
  if (name == "help" || name == "?") {
    if (argument.empty()) {
      help();
      return Flow::Go;
    }
    // The server's help on a topic, as the client asks for it.
    std::string topic(trimmed(argument));
    while (!topic.empty() && topic.back() == ';') topic.pop_back();
    if (topic.size() >= 2 && (topic.front() == '\'' || topic.front() == '"') && topic.back() == topic.front())
      topic = topic.substr(1, topic.size() - 2);
    return runStatement("HELP " + connection_->Quote(host::Usual(topic)), false, item.line, source);
  }
  if (name == "source") return this->source(argument, reader, item.line, source);
  if (name == "use") {
    std::string database(trimmed(argument));
    while (!database.empty() && database.back() == ';') database.pop_back();
    if (database.size() >= 2 && database.front() == '`' && database.back() == '`')
      database = database.substr(1, database.size() - 2);
    if (database.empty()) return fail("USE must be followed by a database name", item.line, source);
    if (completion_) completion_->Forget();  // another database's tables and columns
    return runStatement("USE " + sqltext::QuotedName(database), false, item.line, source);
  }
  if (name == "pager") {
    if (!argument.empty() && sandbox_) return fail("Not allowed in the sandbox mode", item.line, source);
    if (!interactive_) return Flow::Go;  // a batch writes to standard output
    std::string pager = argument;
    if (pager.empty()) {
      const char* fromEnvironment = std::getenv("PAGER");
      pager = fromEnvironment ? fromEnvironment : "";
    }
    pager_ = pager == "stdout" ? "" : pager;
    std::printf("PAGER set to '%s'\n", pager_.empty() ? "stdout" : PrintableText(pager_).c_str());
    return Flow::Go;
  }
  if (name == "nopager") {
    pager_.clear();
    if (interactive_) std::puts("PAGER set to stdout");
    return Flow::Go;
  }
  if (name == "warnings" || name == "nowarning") {
    settings_.showWarnings = name == "warnings";
    std::puts(settings_.showWarnings ? "Show warnings enabled." : "Show warnings disabled.");
    return Flow::Go;
  }
  if (name == "sandbox") {
    sandbox_ = true;
    return Flow::Go;
  }
  if (name == "print") {
    std::printf("--------------\n%s\n--------------\n", PrintableText(argument).c_str());
    return Flow::Go;
  }
  if (name == "connect") {
    // connect [database [host]]: a new session, as the mariadb client makes one.
    std::vector<std::string> words;
    for (std::string_view rest = trimmed(argument); !rest.empty(); rest = trimmed(rest)) {
      const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
      std::string word(rest.substr(0, end));
      rest.remove_prefix(end);
      while (!word.empty() && word.back() == ';') word.pop_back();
      if (word.size() >= 2 && word.front() == '`' && word.back() == '`') word = word.substr(1, word.size() - 2);
      if (!word.empty()) words.push_back(std::move(word));
    }
    if (!login_) return fail("connect is not available here", item.line, source);
    if (words.size() > 2) return fail("Usage: connect [database [host]]", item.line, source);
    if (!words.empty() && !login_->Retarget(words[0], words.size() > 1 ? words[1] : ""))
      return fail("connect: a database or host name with ';', a blank or a quote cannot be reached", item.line,
                  source);
    return reconnect() ? Flow::Go : fail("No connection", item.line, source);
  }
  if (name == "tee") {
    if (sandbox_) return fail("Not allowed in the sandbox mode", item.line, source);
    std::string file(trimmed(argument));
    while (!file.empty() && file.back() == ';') file.pop_back();
    if (file.empty()) file = tee_.File();
    if (file.empty()) return fail("No outfile specified!", item.line, source);
    return startTee(file) ? Flow::Go : fail("Error logging to file '" + file + "'", item.line, source);
  }
  if (name == "notee") {
    tee_.Stop();
    std::puts("Outfile disabled.");
    return Flow::Go;
  }
  if (name == "prompt") {
    std::string format(trimmed(argument));
    if (format.empty()) {
      prompt_.SetFormat(kDefaultPrompt);
      std::printf("Returning to default PROMPT of %s\n", kDefaultPrompt);
    } else {
      prompt_.SetFormat(format);
      std::printf("PROMPT set to '%s'\n", PrintableText(format).c_str());
    }
    return Flow::Go;
  }
  if (name == "status") {
    status();
    return Flow::Go;
  }
  if (name == "charset") {
    std::string charset(trimmed(argument));
    while (!charset.empty() && charset.back() == ';') charset.pop_back();
    if (charset.empty() || charset.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                               std::string::npos)
      return fail("Usage: charset <character set name>", item.line, source);
    const Flow flow = runStatement("SET NAMES " + charset, false, item.line, source);
    if (flow == Flow::Go && interactive_) std::puts("Charset changed");
    return flow;
  }
  if (name == "system") {
    if (sandbox_) return fail("Not allowed in the sandbox mode", item.line, source);
    const std::string command(trimmed(argument));
    if (command.empty()) return fail("Usage: \\! shell-command", item.line, source);
    std::fflush(stdout);
    // The user's own command, run as at their shell: that is what the command is for.
    const int result = std::system(command.c_str());
    if (result == -1) return fail("system: " + std::string(std::strerror(errno)), item.line, source);
    return Flow::Go;
  }
  if (name == "rehash") {
    if (completion_) completion_->Forget();  // read afresh at the next Tab
    return Flow::Go;
  }
  return fail("The command '" + name + "' is not supported by adosql", item.line, source);
}

Session::Flow Session::source(const std::string& argument, StatementReader& reader, int line, const Source& from) {
  if (sandbox_) return fail("Not allowed in the sandbox mode", line, from);
  std::string name(trimmed(argument));
  if (name.empty()) return fail("Usage: \\. <filename> | source <filename>", line, from);
  if (from.depth >= kMaxSourceDepth)
    return fail("source goes deeper than " + std::to_string(kMaxSourceDepth) + " files: '" + name + "'", line, from);
  if (name.starts_with("~/")) {
    if (const char* home = std::getenv("HOME")) name = home + name.substr(1);
  }
  // Never blocks on a FIFO without a writer; only a regular file is read.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return fail("Failed to open file '" + name + "', error: " + std::to_string(errno), line, from);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    return fail(folder ? "Can't read from a directory '" + name + "'" : "Not a regular file: '" + name + "'",
                line, from);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return fail("Failed to open file '" + name + "', error: " + std::to_string(errno), line, from);
  }
  StatementReader nested(reader.Delimiter());
  follow(nested);
  const Flow flow = runStream(in, nested, Source{name, from.depth + 1});
  std::fclose(in);
  // The delimiter is the client's, not the file's: a change made there stays.
  reader.SetDelimiter(nested.Delimiter());
  // quit ends the file it stands in.
  return flow == Flow::Quit ? Flow::Go : flow;
}

std::string Session::promptText(const StatementReader& reader) {
  Prompt::Facts facts;
  facts.user = login_ ? login_->User() : std::string();
  const std::string address = connection_->ServerAddress();
  // "host:port", "[v6]:port", or "localhost" for the unix socket.
  const std::size_t colon = address.rfind(':');
  const bool tcp = colon != std::string::npos;
  facts.host = tcp ? address.substr(0, colon) : address;
  if (facts.host.size() > 1 && facts.host.front() == '[') facts.host = facts.host.substr(1, facts.host.size() - 2);
  facts.port = tcp ? address.substr(colon + 1) : "socket";
  facts.delimiter = reader.Delimiter();
  facts.counter = statements_;
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &facts.now);
  if (prompt_.NeedsServer()) {
    // One round trip a prompt, and only for a prompt that shows what the server alone knows.
    if (const auto answer = host::dynamic_ref_cast<AdoRecordSet>(
            connection_->Execute("SELECT DATABASE(), CURRENT_USER(), VERSION()"))) {
      facts.database = std::string(answer->FieldText(1).value_or(""));
      facts.account = std::string(answer->FieldText(2).value_or(""));
      facts.version = std::string(answer->FieldText(3).value_or(""));
      answer->Close();
    }
  }
  return prompt_.Expand(facts);
}

bool Session::startTee(const std::string& file) {
  // Said before the copy starts, as the mariadb client says it: the file begins with what follows.
  std::printf("Logging to file '%s'\n", PrintableText(file).c_str());
  const std::string why = tee_.Start(file);
  if (why.empty()) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "adosql: cannot tee to '%s': %s\n", PrintableText(file).c_str(), why.c_str());
  return false;
}

bool Session::reconnect() {
  if (!login_) return false;
  relinkDue_ = false;
  std::fputs("No connection. Trying to reconnect...\n", stderr);
  host::Ref<AdoConnection> fresh;
  const bool connected = login_->Connect(fresh);
  if (!connected) {
    if (fresh->Errors()) PrintErrors(*fresh->Errors(), 1, fresh->SqlState());
    fresh->Close();
    relinkDue_ = true;  // tried again at the next statement
    return false;
  }
  fresh->KeepResults(true);
  completion_.reset();  // readline's hooks are process-wide: the old one goes first
  if (interactive_) completion_ = std::make_unique<Completion>(fresh);
  connection_->Close();
  connection_ = std::move(fresh);
  multiStatements_ = false;  // a new session takes one statement a text until asked again
  std::string database;
  if (const auto answer = host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute("SELECT DATABASE()"))) {
    database = std::string(answer->FieldText(1).value_or("*** NONE ***"));
    answer->Close();
  }
  std::fprintf(stderr, "Connection id:    %lu\nCurrent database: %s\n\n", connection_->SessionId(),
               PrintableText(database).c_str());
  return true;
}

void Session::status() {
  std::string text = "--------------\nadosql " ADOSQL_VERSION "\n\n";
  const auto line = [&](const char* label, const std::string& value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%-22s", label);
    text += buffer + PrintableText(value) + "\n";
  };
  line("Connection id:", std::to_string(connection_->SessionId()));
  const auto answer = host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute(
      "SELECT DATABASE(), CURRENT_USER(), VERSION(), @@character_set_server, @@character_set_database, "
      "@@character_set_client, @@character_set_connection, "
      "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_cipher')"));
  const auto field = [&](int32_t i) {
    return answer ? std::string(answer->FieldText(i).value_or("")) : std::string("(unknown)");
  };
  line("Current database:", field(1));
  line("Current user:", field(2));
  line("SSL:", answer && !field(8).empty() ? "Cipher in use is " + field(8) : std::string("Not in use"));
  line("Current pager:", pager_.empty() ? "stdout" : pager_);
  line("Using delimiter:", settings_.delimiter);
  line("Server version:", field(3));
  line("Connection:", connection_->ServerAddress());
  line("Server characterset:", field(4));
  line("Db     characterset:", field(5));
  line("Client characterset:", field(6));
  line("Conn.  characterset:", field(7));
  if (answer) answer->Close();
  text += "--------------\n\n";
  std::fputs(text.c_str(), stdout);
}

void Session::help() {
  std::string text =
      "\nClient commands: the long form first on a line (a ';' may end it), the short form anywhere\n"
      "outside quotes and comments.\n";
  for (const auto& command : StatementReader::Commands()) {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s(\\%c) %s\n", command.name, command.letter, command.help);
    text += line;
  }
  text += "\nFor server side help, type 'help contents'\n";
  std::fputs(text.c_str(), stdout);
}

void Session::banner() {
  std::string version;
  if (const auto answer = host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute("SELECT VERSION()"))) {
    version = std::string(answer->FieldText(1).value_or(""));
    answer->Close();
  }
  std::printf(
      "Welcome to adosql " ADOSQL_VERSION ". Server version: %s, session id %lu on %s.\n"
      "Statements end with ; or \\g (\\G: vertical). Type 'help' or '\\h' for help, '\\c' to clear the "
      "statement.\nCtrl-C stops a running statement; leave with 'quit', '\\q' or Ctrl-D.\n\n",
      PrintableText(version).c_str(), connection_->SessionId(), PrintableText(connection_->ServerAddress()).c_str());
}

int Session::runInteractive(std::FILE* in) {
  interactive_ = true;
  rl_readline_name = "adosql";
  rl_instream = in;
  rl_outstream = isatty(STDOUT_FILENO) ? stdout : stderr;
  // Ctrl-C comes through Cancel, which tells the prompt to clear the line.
  rl_catch_signals = 0;
  banner();
  completion_ = std::make_unique<Completion>(connection_);

  std::unique_ptr<History> history;
  if (!settings_.historyFile.empty()) {
    history = std::make_unique<History>(settings_.historyFile);
    for (const std::string& entry : history->Load()) add_history(entry.c_str());
  }

  StatementReader reader(settings_.delimiter);
  follow(reader);
  std::vector<std::string> lines;  // the lines of the statement being typed, for the history
  const Source top;
  Flow flow = Flow::Go;
  const StatementReader::Sink sink = runner(reader, top, flow);
  bool leave = false;
  while (!leave) {
    const std::string first = reader.Pending() ? std::string() : promptText(reader);
    const char* prompt = !reader.Pending()                ? first.c_str()
                         : reader.InComment()             ? "   /*> "
                         : reader.OpenQuote() == '\''     ? "    '> "
                         : reader.OpenQuote() == '"'      ? "    \"> "
                         : reader.OpenQuote() == '`'      ? "    `> "
                                                          : "    -> ";
    typed = TypedLine{};
    if (cancel_) {
      // A Ctrl-C that came as the last line was taken is not for this one.
      for (pollfd stale{cancel_->PromptFd(), POLLIN, 0}; poll(&stale, 1, 0) > 0 && (stale.revents & POLLIN);) {
        char ignored;
        if (read(stale.fd, &ignored, 1) != 1) break;
      }
      cancel_->AtPrompt(true);
    }
    rl_callback_handler_install(prompt, takeLine);
    while (!typed.done) {
      pollfd fds[2] = {{fileno(in), POLLIN, 0}, {cancel_ ? cancel_->PromptFd() : -1, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        typed.done = typed.end = true;
        break;
      }
      if (fds[1].revents & POLLIN) {
        char what = 0;
        if (read(fds[1].fd, &what, 1) != 1) continue;
        // Ctrl-C: the line typed so far and the statement open are dropped.
        rl_replace_line("", 0);
        rl_callback_sigcleanup();
        rl_callback_handler_remove();
        std::fputs("^C\n", rl_outstream);
        reader.Clear();
        lines.clear();
        if (what == 'q') {
          typed.done = typed.end = true;
          break;
        }
        const std::string again = promptText(reader);
        rl_callback_handler_install(again.c_str(), takeLine);
        continue;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rl_callback_read_char();
    }
    if (cancel_) cancel_->AtPrompt(false);
    if (typed.end) break;

    // A statement recalled from the history (or pasted) comes with its line breaks: each of its
    // lines is read as a typed one, so a comment ends where it ended when it was typed.
    for (std::size_t at = 0; !leave && at <= typed.text.size();) {
      std::size_t end = typed.text.find('\n', at);
      if (end == std::string::npos) end = typed.text.size();
      lines.push_back(typed.text.substr(at, end - at));
      at = end + 1;
      flow = Flow::Go;
      reader.Line(lines.back(), sink);
      leave = flow == Flow::Quit;
      if (reader.Pending()) continue;
      // A statement is an entry, its lines kept; it is in the file before the next prompt.
      const std::string entry = History::Entry(lines);
      lines.clear();
      if (entry.empty()) continue;
      add_history(entry.c_str());
      if (history) {
        history->Add(entry);
        history->Save();
      }
    }
  }
  if (typed.end) std::fputc('\n', rl_outstream);  // end of input leaves the cursor after the prompt
  clear_history();
  completion_.reset();
  if (history) history->Save();
  // The errors were shown as they came; leaving is not a failure, as with the mariadb client.
  return kOk;
}

std::string Session::ErrorLines(const AdoErrors& errors, int32_t from, const std::string& state,
                                const std::string& where) {
  const int32_t base = CollectionBase();
  std::string text;
  for (int32_t i = from; i <= errors.Count(); ++i) {
    const host::Ref<host::Object> item = errors.Item(host::Usual(i - 1 + base));
    const auto* error = dynamic_cast<const host::Error*>(item.get());
    const auto [number, message] =
        splitError(error ? std::string_view(error->Description) : std::string_view("(an error without a text)"));
    text += "ERROR";
    if (number) text += " " + std::to_string(number) + " (" + (state.empty() ? refusalState(number) : state) + ")";
    text += where + ": " + printableLines(message) + "\n";
  }
  return text;
}

void Session::PrintErrors(const AdoErrors& errors, int32_t from, const std::string& state) {
  const std::string text = ErrorLines(errors, from, state, "");
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
}

}  // namespace adosql
