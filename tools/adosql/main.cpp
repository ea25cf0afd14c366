// adosql: runs SQL on a MySQL or MariaDB server through the library's AdoConnection and prints
// the results, or browses one result on the full screen.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "connection/AdoConnection.h"
#include "host/Platform.h"
#include "tools/adosql/browser/Browser.h"
#include "tools/adosql/input/History.h"
#include "tools/adosql/options/Options.h"
#include "tools/adosql/output/ResultWriter.h"
#include "tools/adosql/session/Cancel.h"
#include "tools/adosql/session/Login.h"
#include "tools/adosql/session/Session.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {
namespace {

// The terminal's settings while a password is typed: a signal that ends the program then
// puts echo back before it does.
int passwordTerminal = -1;
termios passwordTerminalSaved;

extern "C" void restoreTerminal(int number) {
  tcsetattr(passwordTerminal, TCSAFLUSH, &passwordTerminalSaved);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// Asks for the password on the controlling terminal, with echo off; false when there is none.
bool askPassword(std::string& password) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios quiet;
  if (tcgetattr(fd, &passwordTerminalSaved) != 0) {
    close(fd);
    return false;
  }
  quiet = passwordTerminalSaved;
  quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL);
  passwordTerminal = fd;

  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction restore = {}, previous[std::size(kSignals)];
  restore.sa_handler = restoreTerminal;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &restore, &previous[i]);

  // Echo goes off before the prompt shows, so nothing typed after it is echoed; what was typed
  // before it is dropped. What is typed after the password is kept for the statements.
  static constexpr char kPrompt[] = "Enter password: ";
  bool ok = tcsetattr(fd, TCSAFLUSH, &quiet) == 0 && write(fd, kPrompt, sizeof kPrompt - 1) >= 0;
  password.clear();
  password.reserve(256);  // typed into place, so no shorter copy is left behind in freed memory
  for (char c; ok && read(fd, &c, 1) == 1 && c != '\n';) password += c;
  tcsetattr(fd, TCSADRAIN, &passwordTerminalSaved);
  ok = write(fd, "\n", 1) >= 0 && ok;

  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  passwordTerminal = -1;
  close(fd);
  return ok;
}

// The library writes the query log to C:\MyQuery.log and keeps quiet when it cannot: said here
// once, before any statement, so that a user who asked for a log knows there is none.
void checkQueryLog() {
  static constexpr char kLog[] = "C:\\MyQuery.log";
  const std::string native = host::NativePath(kLog);
  // Created as the library creates it, readable by its owner only: it holds every statement.
  const int fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return;
  }
  std::fprintf(stderr, "adosql: --log-query: cannot write %s (%s): %s; statements are not logged\n", kLog,
               PrintableText(native).c_str(), std::strerror(errno));
}

void forget(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The writer of the results, as the output options and where standard output goes choose it.
ResultWriter outputWriter(const Options& options, const Cancel* cancel) {
  const bool terminal = isatty(STDOUT_FILENO);
  ResultWriter::Settings settings;
  settings.values = options.values;
  settings.nullText = options.nullText;
  settings.columnNames = options.columnNames;
  settings.tsvHeader = options.Silence(terminal) < 2;
  settings.raw = options.raw;
  settings.rowCounts = options.silentSteps.find('s') == std::string::npos;
  settings.columnTypeInfo = options.columnTypeInfo;
  winsize size{};
  if (options.autoVertical && terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
    settings.autoVerticalWidth = size.ws_col;
  if (cancel) settings.stop = &cancel->OutputStop();
  return ResultWriter(options.OutputFormat(terminal), stdout, terminal, std::move(settings));
}

int run(Options& options) {
  if (options.askPassword && !askPassword(options.password)) {
    std::fputs("adosql: no terminal to ask for the password on\n", stderr);
    return 1;
  }

  // The password never enters the connection string: it goes to Open on its own, as given.
  std::string connectionString = options.connectionString;
  // A misspelled key would be ignored, and the connection go elsewhere than meant (to the
  // local server, for SERVR=): say so, and go on as the library does.
  for (const std::string& key : AdoConnection::UnknownKeys(connectionString))
    std::fprintf(stderr, "adosql: unknown key %s= in the connection string\n", key.c_str());
  if (options.logQuery && connectionString.find_first_not_of(' ') != std::string::npos) {
    connectionString = "LOG_QUERY=1;" + connectionString;  // the first LOG_QUERY= counts
    checkQueryLog();
  }

  Login::Settings reach;
  reach.connectionString = connectionString;
  reach.user = options.user;
  reach.password = options.password;
  reach.characterSet = options.characterSet;
  reach.connectTimeout = options.connectTimeout;
  reach.modeDateTime = options.modeDateTime;
  reach.modeTimeStamp = options.modeTimeStamp;
  // As the mariadb client sets the session up, on every new session alike.
  if (options.safeUpdates)
    reach.setup.push_back("SET SQL_SAFE_UPDATES=1,SQL_SELECT_LIMIT=" + options.selectLimit +
                             ",MAX_JOIN_SIZE=" + options.maxJoinSize);
  if (!options.initCommand.empty()) reach.setup.push_back(options.initCommand);
  forget(options.password);
  Login login(std::move(reach));
  explicit_bzero(reach.password.data(), reach.password.capacity());  // what a move leaves behind

  host::Ref<AdoConnection> connection;
  const bool connected = login.Connect(connection);
  const bool batch = options.hasSql || !isatty(STDIN_FILENO);
  // Ctrl-C stops a running statement over a second connection with the same settings.
  std::unique_ptr<Cancel> cancel;
  if (options.sigintIgnore)
    std::signal(SIGINT, SIG_IGN);
  else if (connected)
    cancel = std::make_unique<Cancel>(options.connectionString, login.User(), login.Password(), batch);
  if (!connected) {
    if (connection->Errors() && connection->Errors()->Count() > 0)
      Session::PrintErrors(*connection->Errors(), 1, connection->SqlState());
    else
      std::fputs("adosql: could not connect\n", stderr);
    connection->Close();
    return 1;
  }

  int status;
  if (options.browse) {
    status = RunBrowser(connection, options.browseSql, cancel.get());
  } else {
    ResultWriter writer = outputWriter(options, cancel.get());
    Session::Settings settings;
    settings.verbose = options.verbose;
    settings.lineNumbers = options.lineNumbers;
    settings.unbuffered = options.unbuffered;
    settings.force = options.force;
    settings.showWarnings = options.showWarnings;
    settings.historyFile = options.noHistory ? std::string()
                           : options.historyFile.empty() ? History::DefaultFile()
                                                         : options.historyFile;
    if (options.pagerGiven) {
      const char* fromEnvironment = std::getenv("PAGER");
      settings.pager = !options.pager.empty()                    ? options.pager
                       : fromEnvironment && *fromEnvironment ? fromEnvironment
                                                               : "less -SFX";
    }
    settings.delimiter = options.delimiter;
    settings.prompt = options.prompt;
    settings.tee = options.tee;
    settings.sandbox = options.sandbox;
    settings.binaryMode = options.binaryMode;
    Session session(connection, writer, settings, cancel.get(), &login);
    if (!options.hasSql) {
      status = session.RunInput(stdin);
    } else {
      // Each -e ends its own last statement; a failure stops the rest, as within one.
      status = Session::kOk;
      for (const std::string& text : options.sql) {
        status = session.RunText(text);
        if (status == Session::kInterrupted || (status != Session::kOk && !options.force)) break;
      }
      session.SayBye();
    }
    connection = session.Connection();
    writer.Finish();
  }
  cancel.reset();
  connection->Close();
  return status;
}

}  // namespace

int Main(int argc, char** argv) {
  UseUtf8Locale();
  Options options = Options::Parse(argc, argv);
  for (const std::string& warning : options.warnings)
    std::fprintf(stderr, "adosql: %s\n", PrintableText(warning).c_str());
  if (!options.error.empty()) {
    std::fprintf(stderr, "adosql: %s\nTry 'adosql --help' for more.\n", PrintableText(options.error).c_str());
    return 2;
  }
  if (options.printDefaults) {
    std::fputs(options.defaultsText.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.help || options.version) {
    std::fputs((options.help ? Options::HelpText() : Options::VersionText()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  int status;
  try {
    status = run(options);
  } catch (const std::exception& e) {
    // The runtime's errors (a RuntimeError carries the host's Error) and running out of memory.
    std::fflush(stdout);
    std::fprintf(stderr, "adosql: %s\n", PrintableText(e.what()).c_str());
    status = 1;
  }
  forget(options.password);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "adosql: cannot write the output: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}

}  // namespace adosql

int main(int argc, char** argv) { return adosql::Main(argc, argv); }
