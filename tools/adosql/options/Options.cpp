#include "tools/adosql/options/Options.h"

#include <getopt.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/Text.h"
#include "tools/adosql/options/OptionFiles.h"

namespace adosql {

namespace {

enum LongOnly : int {
  kDateTime = 256,
  kTimeStamp,
  kLogQuery,
  kBrowse,
  kSsl,
  kSkipSsl,
  kSslCa,
  kSslCert,
  kSslKey,
  kSslVerify,
  kSkipSslVerify,
  kNoDefaults,
  kDefaultsFile,
  kDefaultsExtraFile,
  kHelp,
  kNull,
  kAsRead,
  kForce,
  kShowWarnings,
  kHistoryFile,
  kNoHistory,
  kPager,
  kColumnNames,
  kLineNumbers,
  kAutoVertical,
  kColumnTypeInfo,
};

// ':' first: a missing value is told apart. -? (help, as in the mariadb client) cannot be one
// of them, since getopt answers '?' for an unknown option: it is read as --help.
constexpr const char* kShortOptions = ":Vh:P:D:S:u:p::e:f:EBtNsrvnHXL";
constexpr const char* kShortWithValue = "hPDSupef";
constexpr const char* kShortWithoutValue = "VEBtNsrvnHXL";

const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, 'V'},
    {"host", required_argument, nullptr, 'h'},
    {"port", required_argument, nullptr, 'P'},
    {"database", required_argument, nullptr, 'D'},
    {"socket", required_argument, nullptr, 'S'},
    {"user", required_argument, nullptr, 'u'},
    {"password", optional_argument, nullptr, 'p'},
    {"execute", required_argument, nullptr, 'e'},
    {"ssl", no_argument, nullptr, kSsl},
    {"skip-ssl", no_argument, nullptr, kSkipSsl},
    {"ssl-ca", required_argument, nullptr, kSslCa},
    {"ssl-cert", required_argument, nullptr, kSslCert},
    {"ssl-key", required_argument, nullptr, kSslKey},
    {"ssl-verify-server-cert", no_argument, nullptr, kSslVerify},
    {"skip-ssl-verify-server-cert", no_argument, nullptr, kSkipSslVerify},
    {"format", required_argument, nullptr, 'f'},
    {"vertical", no_argument, nullptr, 'E'},
    {"null", required_argument, nullptr, kNull},
    {"as-read", no_argument, nullptr, kAsRead},
    {"datetime", required_argument, nullptr, kDateTime},
    {"timestamp", required_argument, nullptr, kTimeStamp},
    {"log-query", no_argument, nullptr, kLogQuery},
    {"browse", required_argument, nullptr, kBrowse},
    {"force", no_argument, nullptr, kForce},
    {"show-warnings", no_argument, nullptr, kShowWarnings},
    {"history-file", required_argument, nullptr, kHistoryFile},
    {"no-history", no_argument, nullptr, kNoHistory},
    {"pager", optional_argument, nullptr, kPager},
    // How results are printed, as the mariadb client's options of the same names.
    {"batch", no_argument, nullptr, 'B'},
    {"table", no_argument, nullptr, 't'},
    {"skip-column-names", no_argument, nullptr, 'N'},
    {"column-names", no_argument, nullptr, kColumnNames},
    {"silent", no_argument, nullptr, 's'},
    {"raw", no_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"unbuffered", no_argument, nullptr, 'n'},
    {"html", no_argument, nullptr, 'H'},
    {"xml", no_argument, nullptr, 'X'},
    {"line-numbers", no_argument, nullptr, kLineNumbers},
    {"skip-line-numbers", no_argument, nullptr, 'L'},
    {"auto-vertical-output", no_argument, nullptr, kAutoVertical},
    {"column-type-info", no_argument, nullptr, kColumnTypeInfo},
    // Only as the first options; read before the rest (see Parse).
    {"no-defaults", no_argument, nullptr, kNoDefaults},
    {"defaults-file", required_argument, nullptr, kDefaultsFile},
    {"defaults-extra-file", required_argument, nullptr, kDefaultsExtraFile},
    {nullptr, 0, nullptr, 0},
};

// The groups of the option files read: the mariadb client's, then adosql's own.
const std::vector<std::string> kGroups = {"client", "client-server",  "client-mariadb",
                                          "mysql",  "mariadb-client", "adosql"};

// Where the server is and how to reach it, as the options give it.
struct Target {
  std::string host, port, database, socket;
  std::string sslCa, sslCert, sslKey;
  bool ssl = false, sslVerify = false;
  std::string user, password;
  bool userGiven = false, passwordGiven = false, askPassword = false;
};

bool takeMode(const char* text, std::string& mode) {
  std::string upper = host::Upper(text);
  if (upper != "ASDATETIME" && upper != "ASDATE" && upper != "ASSTRING") return false;
  mode = std::move(upper);
  return true;
}

void forget(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The option getopt stopped at, as the user wrote it. A long one is the last element read
// (without its value); a short one may sit inside a cluster such as "-qz".
std::string offendingOption(char** argv, bool longForm) {
  const std::string_view element = argv[optind - 1];
  if (longForm || element.starts_with("--")) return std::string(element.substr(0, element.find('=')));
  return std::string("-") + char(optopt);
}

// The options of how results are printed; false for any other option.
bool readOutputOption(int c, Options& o) {
  switch (c) {
    case 'f':
      if (const auto format = ResultWriter::FormatNamed(optarg))
        o.format = *format;
      else
        o.error = "unknown format '" + std::string(optarg) +
                  "' (table, vertical, csv, tsv, json, jsonl, html or xml)";
      return true;
    case 'E':
      o.format = ResultWriter::Format::Vertical;
      return true;
    case 't':
      o.format = ResultWriter::Format::Table;
      return true;
    case 'H':
      o.format = ResultWriter::Format::Html;
      return true;
    case 'X':
      o.format = ResultWriter::Format::Xml;
      return true;
    case 'B':
    case 's':
      o.silentSteps += char(c);
      return true;
    case 'N':
      o.columnNames = false;
      return true;
    case kColumnNames:
      o.columnNames = true;
      return true;
    case 'r':
      o.raw = true;
      return true;
    case 'v':
      ++o.verbose;
      return true;
    case 'n':
      o.unbuffered = true;
      return true;
    case kLineNumbers:
    case 'L':
      o.lineNumbers = c == kLineNumbers;
      return true;
    case kAutoVertical:
      o.autoVertical = true;
      return true;
    case kColumnTypeInfo:
      o.columnTypeInfo = true;
      return true;
    default:
      return false;
  }
}

// Reads options with getopt into the options and the target; answers the index of the first
// argument that is no option (getopt has moved them all to the end).
int readOptions(std::vector<char*>& args, Options& o, Target& t) {
  opterr = 0;
  optind = 0;  // getopt starts afresh: this runs once for the option files, once for the command line
  const int argc = int(args.size()) - 1;
  char** argv = args.data();
  for (int c; o.error.empty() && (c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (readOutputOption(c, o)) continue;
    switch (c) {
      case 'V':
        o.version = true;
        break;
      case 'h':
        t.host = optarg;
        break;
      case 'P':
        t.port = optarg;
        if (t.port.empty() || t.port.size() > 5 ||
            t.port.find_first_not_of("0123456789") != std::string::npos || std::stoul(t.port) > 65535)
          o.error = "invalid port '" + t.port + "'";
        break;
      case 'D':
        t.database = optarg;
        break;
      case 'S':
        t.socket = optarg;
        break;
      case 'u':
        t.user = optarg;
        t.userGiven = true;
        break;
      case 'p':
        t.passwordGiven = true;
        t.askPassword = optarg == nullptr;
        t.password = optarg ? optarg : "";
        if (optarg) std::memset(optarg, 'x', std::strlen(optarg));
        break;
      case 'e':
        o.sql = optarg;
        o.hasSql = true;
        break;
      case kSsl:
        t.ssl = true;
        break;
      case kSkipSsl:
        t.ssl = t.sslVerify = false;
        t.sslCa.clear();
        t.sslCert.clear();
        t.sslKey.clear();
        break;
      case kSslCa:
        t.sslCa = optarg;
        break;
      case kSslCert:
        t.sslCert = optarg;
        break;
      case kSslKey:
        t.sslKey = optarg;
        break;
      case kSslVerify:
        t.sslVerify = true;
        break;
      case kSkipSslVerify:
        t.sslVerify = false;
        break;
      case kNull:
        o.nullText = optarg;
        break;
      case kAsRead:
        o.values = ResultWriter::Values::AsRead;
        break;
      case kDateTime:
        if (!takeMode(optarg, o.modeDateTime))
          o.error =
              "unknown mode '" + std::string(optarg) + "' for --datetime (ASDATETIME, ASDATE or ASSTRING)";
        break;
      case kTimeStamp:
        if (!takeMode(optarg, o.modeTimeStamp))
          o.error =
              "unknown mode '" + std::string(optarg) + "' for --timestamp (ASDATETIME, ASDATE or ASSTRING)";
        break;
      case kLogQuery:
        o.logQuery = true;
        break;
      case kForce:
        o.force = true;
        break;
      case kShowWarnings:
        o.showWarnings = true;
        break;
      case kHistoryFile:
        o.historyFile = optarg;
        o.noHistory = o.historyFile.empty();
        break;
      case kNoHistory:
        o.noHistory = true;
        break;
      case kPager:
        o.pagerGiven = true;
        o.pager = optarg ? optarg : "";
        break;
      case kBrowse:
        o.browse = true;
        o.browseSql = optarg;
        break;
      case kNoDefaults:
      case kDefaultsFile:
      case kDefaultsExtraFile:
        o.error = "option '" + offendingOption(argv, true) + "' must come before any other option";
        break;
      case ':':
        o.error = "option '" + offendingOption(argv, false) + "' needs a value";
        if (optopt == 'h') o.error += " (help is --help or -?)";
        break;
      case kHelp:
        o.help = true;
        break;
      default: {
        // An unknown short option has itself in optopt; an unknown long one 0; a long one given
        // a value it does not take, its own code.
        const bool known = optopt != 0 && (optopt >= 256 || std::strchr(kShortWithValue, optopt) != nullptr ||
                                           std::strchr(kShortWithoutValue, optopt) != nullptr);
        const std::string name = offendingOption(argv, optopt == 0 || known);
        o.error = known ? "option '" + name + "' takes no value" : "unknown option '" + name + "'";
        break;
      }
    }
  }
  return optind;
}

const option* longOption(std::string_view name) {
  for (const option* l = kLongOptions; l->name; ++l)
    if (name == l->name) return l;
  return nullptr;
}

// The settings of the option files as arguments for readOptions. The mariadb client's groups
// hold the options of every client program, so a name adosql does not take is passed over
// quietly, as that client passes over other programs' groups; a TLS option adosql does not
// take is told, since leaving it out may weaken the connection. In adosql's own group every
// unknown name is told.
std::vector<std::string> fileArguments(const OptionFiles& files, std::vector<std::string>& warnings) {
  std::vector<std::string> args;
  for (const OptionFiles::Setting& s : files.Settings()) {
    const option* l = longOption(s.name);
    if (!l || l->val == 'V' || l->val >= kNoDefaults) {
      if (s.group == "adosql" || s.name.starts_with("ssl") || s.name.starts_with("tls"))
        warnings.push_back("option '" + s.name + "' in " + s.file +
                           " is not one adosql takes; it is ignored");
      continue;
    }
    if (l->has_arg == no_argument) {
      const std::string value = host::Upper(s.value.value_or("1"));
      const bool on = value == "1" || value == "ON" || value == "TRUE" || value == "YES";
      const bool off = value == "0" || value == "OFF" || value == "FALSE" || value == "NO";
      if (on)
        args.push_back("--" + s.name);
      else if (off && longOption("skip-" + s.name))
        args.push_back("--skip-" + s.name);
      else if (!off)
        warnings.push_back("option '" + s.name + "' in " + s.file + " has the value '" + *s.value +
                           "', neither on nor off; it is ignored");
    } else if (!s.value) {
      if (l->has_arg == optional_argument)
        args.push_back("--" + s.name);
      else
        warnings.push_back("option '" + s.name + "' in " + s.file + " needs a value; it is ignored");
    } else {
      args.push_back("--" + s.name + "=" + *s.value);
    }
  }
  return args;
}

// Whether a connection string names one of the keys, read as the library reads it: pairs
// split at ";", the key before the first "=", blanks and double quotes dropped, any case.
bool namesKey(std::string_view text, std::initializer_list<std::string_view> keys) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key;
    for (char c : item.substr(0, eq))
      if (c != ' ' && c != '"') key += host::UpperChar(c);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
  }
  return false;
}

// A connection string rather than SQL or a database name: it starts with a key name and "=".
bool looksLikeConnectionString(std::string_view text) {
  text = host::AllTrimView(text);
  const std::size_t eq = text.find('=');
  if (eq == 0 || eq == std::string_view::npos || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(eq), [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// A database name as the mariadb client takes it after its options: one word, no SQL in it.
bool looksLikeDatabase(std::string_view text) {
  return !text.empty() && text.find_first_of(" \t\r\n;=()'\"`,*@") == std::string_view::npos;
}

// The name the mariadb client logs in with when none is given: the user running it.
std::string loginName() {
  if (geteuid() == 0) return "root";
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// Appends KEY=value; for a value given. The string's pairs cannot be quoted: a value that
// would be cut (";"), silently changed (blanks and double quotes are dropped) or cut short by
// the client library (a zero byte) is refused.
bool appendKey(std::string& out, const char* key, const std::string& value, const char* option,
               std::string& error) {
  if (value.empty()) return true;
  if (value.find_first_of(std::string_view(";\" \t\0", 5)) != std::string::npos) {
    error = "the value of " + std::string(option) +
            " holds a ';', a blank, a double quote or a zero byte, which a connection string cannot carry";
    return false;
  }
  out += key;
  out += '=';
  out += value;
  out += ';';
  return true;
}

std::string buildKeys(const Target& t, std::string& error) {
  std::string out;
  const bool ok = appendKey(out, "SERVER", t.host, "--host", error) &&
                  appendKey(out, "PORT", t.port, "--port", error) &&
                  appendKey(out, "DATABASE", t.database, "--database", error) &&
                  appendKey(out, "SOCKET", t.socket, "--socket", error) &&
                  appendKey(out, "SSL_CA", t.sslCa, "--ssl-ca", error) &&
                  appendKey(out, "SSL_CERT", t.sslCert, "--ssl-cert", error) &&
                  appendKey(out, "SSL_KEY", t.sslKey, "--ssl-key", error);
  if (!ok) return "";
  if (t.ssl) out += "SSL=1;";
  if (t.sslVerify) out += "SSL_VERIFY=1;";
  return out;
}

// The positional arguments: [CONNECTION | DATABASE] [SQL].
void takePositional(const std::vector<std::string>& positional, Options& o, Target& t, std::string& given) {
  std::size_t next = 0;
  if (!positional.empty() && looksLikeConnectionString(positional[0]))
    given = host::AllTrim(positional[next++]);
  else if (!positional.empty() && looksLikeDatabase(positional[0]))
    t.database = positional[next++];
  const std::size_t left = positional.size() - next;
  if (left == 0) return;
  if (left > 1)
    o.error = "too many arguments: a connection string and one SQL text at most";
  else if (o.browse)
    o.error = "--browse takes the statement to browse; give no other SQL";
  else if (o.hasSql)
    o.error = "the SQL is given with --execute; '" + positional[next] +
              "' is neither a connection string nor a database";
  else {
    o.sql = positional[next];
    o.hasSql = true;
  }
}

// The user and password for Open's own arguments, which win over the connection string's:
// the command line's, else (when the connection string names none) the option files', else
// for the user the login name, as the mariadb client does.
void resolveLogin(Options& o, const std::string& given, Target& commandLine, Target& files) {
  if (commandLine.userGiven)
    o.user = commandLine.user;
  else if (!namesKey(given, {"UID", "USER"}))
    o.user = files.userGiven ? files.user : loginName();
  if (commandLine.passwordGiven) {
    o.password = commandLine.password;
    o.askPassword = commandLine.askPassword;
  } else if (files.passwordGiven && !namesKey(given, {"PWD", "PASSWORD"})) {
    o.password = files.password;
    o.askPassword = files.askPassword;
  }
  forget(commandLine.password);
  forget(files.password);
}

}  // namespace

Options Options::Parse(int argc, char** argv) {
  Options o;
  // The option-file options come first, as in the mariadb client, and only there.
  int first = 1;
  bool noDefaults = false;
  std::string defaultsFile, extraFile;
  for (; first < argc; ++first) {
    const std::string_view a = argv[first];
    if (a == "--no-defaults")
      noDefaults = true;
    else if (a.starts_with("--defaults-file="))
      defaultsFile = a.substr(16);
    else if (a.starts_with("--defaults-extra-file="))
      extraFile = a.substr(22);
    else
      break;
  }

  Target fromFiles;
  if (!noDefaults) {
    OptionFiles files(kGroups);
    if (!defaultsFile.empty())
      files.Read(defaultsFile, true);
    else
      for (const std::string& file : OptionFiles::DefaultFiles(extraFile))
        files.Read(file, file == extraFile);
    o.warnings = files.Warnings();
    if (!files.Error().empty()) {
      o.error = files.Error();
      return o;
    }
    std::vector<std::string> args = fileArguments(files, o.warnings);
    std::vector<char*> pointers{argv[0]};
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    readOptions(pointers, o, fromFiles);
    for (std::string& a : args) forget(a);
    if (!o.error.empty()) {
      o.error = "in an option file: " + o.error;
      return o;
    }
    o.help = o.version = false;
  }

  // The command line overrides the files, option by option.
  Target target = fromFiles;
  target.userGiven = target.passwordGiven = target.askPassword = false;
  std::vector<char*> pointers{argv[0]};
  static char help[] = "--help";
  for (int i = first, options = true; i < argc; ++i) {
    options = options && std::strcmp(argv[i], "--") != 0;
    pointers.push_back(options && std::strcmp(argv[i], "-?") == 0 ? help : argv[i]);
  }
  pointers.push_back(nullptr);
  const int positionalStart = readOptions(pointers, o, target);
  if (!o.error.empty() || o.help || o.version) {
    forget(fromFiles.password);
    forget(target.password);
    return o;
  }

  std::string given;
  takePositional(std::vector<std::string>(pointers.begin() + positionalStart, pointers.end() - 1), o, target,
                 given);
  if (!o.error.empty()) {
    forget(fromFiles.password);
    forget(target.password);
    return o;
  }
  resolveLogin(o, given, target, fromFiles);
  const std::string keys = buildKeys(target, o.error);
  if (!o.error.empty()) return o;
  o.connectionString = given;
  if (!given.empty() && !keys.empty()) o.connectionString += ';';
  o.connectionString += keys;
  if (o.connectionString.empty()) o.connectionString = "SERVER=localhost";
  return o;
}

int Options::Silence(bool terminal) const {
  int silence = terminal ? 0 : 1;
  for (const char step : silentSteps) silence = step == 's' ? silence + 1 : std::max(silence, 1);
  return silence;
}

ResultWriter::Format Options::OutputFormat(bool terminal) const {
  if (format) return *format;
  return Silence(terminal) > 0 && verbose < 3 ? ResultWriter::Format::Tsv : ResultWriter::Format::Table;
}

std::string Options::VersionText() { return "adosql " ADOSQL_VERSION "\n"; }

std::string Options::HelpText() {
  return R"(Usage: adosql [options] [CONNECTION | DATABASE] [SQL]
       adosql [options] --browse=SQL [CONNECTION | DATABASE]

Runs SQL on a MySQL or MariaDB server through the adomysql library and prints what
it returns. Connect with the mariadb client's options (-h, -P, -u, -p ...), or with
CONNECTION, a connection string as the library takes it, such as
"SERVER=127.0.0.1;PORT=3306;DATABASE=shop", which wins over the options where
both give a setting; a single word there is the database, as with mariadb. Give the
user and password with the options rather than in CONNECTION. SQL, or -e SQL, may
hold several statements.

Without SQL, statements are read from standard input, with line editing when it is
a terminal. Statements are read as the mariadb client reads them: one ends at ";"
(or the DELIMITER set) outside quotes and comments, or at \g (\G: vertical), and
goes on over lines until then. Client commands such as source FILE, quit, help, \c
and pager work as there ('help' at the prompt lists them). A script stops at its
first failure unless --force is given. Ctrl-C stops the running statement.

Options:
  -h, --host=NAME        the server's host name or address (default: localhost,
                         through the unix socket)
  -P, --port=NUMBER      its TCP port
  -S, --socket=PATH      the unix socket of a server on localhost
  -D, --database=NAME    the default database
  -u, --user=NAME        log in as NAME (default: the login name; -u wins over
                         UID= in CONNECTION)
  -p, --password[=TEXT]  the password, written -pTEXT or --password=TEXT; -p alone
                         asks for it on the terminal without echo, which is safer:
                         others on the machine can see a command line
  -e, --execute=SQL      run SQL and exit; then CONNECTION is the one argument
      --ssl              require TLS, without checking the server's certificate
      --ssl-ca=FILE      require TLS, the server's certificate signed by the
                         authority in FILE (PEM)
      --ssl-cert=FILE    the client's certificate (PEM), for servers that ask
      --ssl-key=FILE     its private key (PEM)
      --ssl-verify-server-cert
                         require TLS and check that the server's certificate
                         names the host (against --ssl-ca, else the system's
                         authorities); --skip-ssl-verify-server-cert undoes it
      --skip-ssl         no TLS, whatever an option file said
  -f, --format=FORMAT    table; vertical, one line a column; tsv; csv (RFC
                         4180); json, one document for the whole run; jsonl, an
                         object a line; html or xml, as mariadb -H and -X write
                         them. Default: table on a terminal, else tsv
  -E, --vertical         the same as --format=vertical, like mariadb's -E and \G
  -t, --table            the same as --format=table, wherever the output goes
  -B, --batch            tsv even on a terminal (as -s there)
  -H, --html             the same as --format=html
  -X, --xml              the same as --format=xml
  -N, --skip-column-names
                         no header line (tsv, csv, table, html); --column-names
                         undoes it
  -s, --silent           fewer lines: on a terminal tsv instead of the table; -s
                         when tsv is printed anyway (or -s -s) drops its header;
                         the table without its row counts
  -r, --raw              tsv values unescaped, as mariadb -r
  -v, --verbose          echo each statement before it runs; -v -v also says what
                         it did ("2 rows in set", "Query OK"); -v -v -v the table
  -n, --unbuffered       flush the output after each statement
      --auto-vertical-output
                         on a terminal, a result wider than it is printed
                         vertically
      --column-type-info show the columns' types before a table or vertical result
  -L, --skip-line-numbers
                         errors without "at line N"; --line-numbers undoes it
      --null=TEXT        show NULL as TEXT in the table and vertical formats
                         (default NULL)
      --as-read          print values as an application reads them through the
                         library's FIELDGET (converted: NULL reads as 0, an empty
                         text or date; numbers as a FLOAT) instead of exactly as
                         the server sent them, and column names as DbStruct has
                         them (upper case)
      --datetime=MODE    how DATETIME values are read: ASDATETIME (the default;
                         shown as YYYY-MM-DD hh:mm:ss), ASDATE (the date only) or
                         ASSTRING (the server's text)
      --timestamp=MODE   the same for TIMESTAMP values
      --log-query        write every statement to the library's query log,
                         C:\MyQuery.log, where C: is the folder named by the
                         environment variable ADOMYSQL_DRIVE_C (else /)
      --browse=SQL       browse the result of SQL on the full screen
      --force            go on after a statement fails (a script or SQL argument
                         otherwise stops at the first failure)
      --show-warnings    list the warnings each statement leaves after it
      --pager[=CMD]      at a terminal, show results through CMD (default: $PAGER,
                         else less -SFX); the pager and nopager commands switch it
      --history-file=FILE
                         keep the statements typed at the prompt in FILE (default
                         ~/.adosql_history, or $ADOSQL_HISTFILE), mode 0600
      --no-history       keep no history
  -?, --help             show this help and exit
  -V, --version          show the version and exit

Every value is printed exactly as the server sent it: every digit of a DECIMAL or
a BIGINT UNSIGNED, the fraction of a DATETIME(6); column names as the server gives
them. NULL is told from an empty text in every format: NULL (or --null's TEXT) in
the table and vertical formats, an empty field in csv (where an empty text is ""),
\N in tsv, null in json, xsi:nil in xml. The table right-aligns numbers; its
column widths come from its first 200 rows, and a wider value after them is
printed whole. A BIT is its number in the table, vertical, csv and json formats,
its bytes in tsv. Rows are printed as they are read; Ctrl-C stops the output.

tsv is what mariadb prints to a pipe, header line then rows, escaping a zero
byte, tab, line feed and backslash as \0, \t, \n and \\, except one thing:
NULL is \N (as LOAD DATA reads it), where mariadb writes NULL, as a text 'NULL'.
LOAD DATA ... IGNORE 1 LINES reads a tsv export back exactly, BIT and blobs too.
csv writes values byte for byte, blobs too. json writes one array of results,
each {"columns":[...],"rows":[{...},...]}, numbers with their exact digits, text as
strings (a byte that is not UTF-8 as U+FFFD) and binary columns (BLOB, VARBINARY,
GEOMETRY) as hex strings, "0x00FF". xml writes a value that XML cannot carry (a
control character, a byte that is not UTF-8) as hex, marked xsi:type="xs:hexBinary".
The table and vertical formats, and every format on a terminal, show control
characters in values as escapes (\x1B; the table also \n and \t).

Other statements print the number of rows they changed in the table and vertical
formats (on standard output), on standard error for csv and json, and not at all
for tsv, html and xml (unless -v -v), which print only the results. Errors go to
standard error, each with its text.

Option files, as the mariadb client reads them: /etc/my.cnf, /etc/mysql/my.cnf and
~/.my.cnf, groups [client], [client-server], [client-mariadb], [mysql],
[mariadb-client] and [adosql], with !include and !includedir. The options above are
taken from them (host=, user=, password=, ssl-ca= ...); the other programs'
options there are passed over. A world-writable file is ignored. These go first:
      --no-defaults      read no option file
      --defaults-file=FILE        read only FILE
      --defaults-extra-file=FILE  read FILE too, before ~/.my.cnf

Exit status: 0 when everything ran; 1 when the connection or a statement failed;
2 when the command line is wrong; 130 when Ctrl-C stopped a script.
)";
}

}  // namespace adosql
