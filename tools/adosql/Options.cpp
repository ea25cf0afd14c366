/*
 * Turns adosql's command line into an Options value with getopt_long, recording the first problem
 * found as a message in error instead of printing it. Options are read first, each case filling a
 * field. Only when no error, help or version came up are the remaining positional arguments
 * checked: the first becomes the connection string and an optional second the SQL. Parse relies on
 * getopt's global optind, optarg and optopt and does not reset them.
 */
#include "tools/adosql/Options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "host/Text.h"

namespace {

// Codes for options without a short letter start at 256, above any char a short option returns, so
// the switch and the known test below tell them apart by value alone.
enum LongOnly : int { kDateTime = 256, kTimeStamp, kLogQuery, kBrowse, kForce };

// "p::" makes -p's value optional: it is taken only when attached, as -pTEXT, so a separate word
// after -p stays positional.
constexpr const char* kShortOptions = ":hVu:p::f:";  // ':' first: a missing value is told apart

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"user", required_argument, nullptr, 'u'},
    {"password", optional_argument, nullptr, 'p'},
    {"format", required_argument, nullptr, 'f'},
    {"datetime", required_argument, nullptr, kDateTime},
    {"timestamp", required_argument, nullptr, kTimeStamp},
    {"log-query", no_argument, nullptr, kLogQuery},
    {"browse", required_argument, nullptr, kBrowse},
    {"force", no_argument, nullptr, kForce},
    {nullptr, 0, nullptr, 0},
};

// Accepts the mode in any case and stores it upper-cased, so "asdate" leaves "ASDATE"; on other
// text, mode is left untouched.
bool takeMode(const char* text, std::string& mode) {
  std::string upper = host::Upper(text);
  if (upper != "ASDATETIME" && upper != "ASDATE" && upper != "ASSTRING") return false;
  mode = std::move(upper);
  return true;
}

// The option getopt stopped at, as the user wrote it. A long one is the last element read
// (without its value); a short one may sit inside a cluster such as "-qz".
std::string offendingOption(char** argv, bool longForm) {
  // optind has already passed the element that was read, so the one before it is that element;
  // "--help=x" is cut at '=' to "--help".
  const std::string_view element = argv[optind - 1];
  if (longForm || element.starts_with("--")) return std::string(element.substr(0, element.find('=')));
  return std::string("-") + char(optopt);
}

}  // namespace

Options Options::Parse(int argc, char** argv) {
  Options o;
  // Silences getopt's own messages; every problem comes back as ':' or '?' and is worded below.
  opterr = 0;
  for (int c; o.error.empty() && (c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      case 'u':
        o.user = optarg;
        break;
      case 'p':
        o.askPassword = optarg == nullptr;
        o.password = optarg ? optarg : "";
        // Overwrites the value in argv in place, after it has been copied into password, so a
        // process listing shows x's of the same length.
        if (optarg) std::memset(optarg, 'x', std::strlen(optarg));
        break;
      case 'f': {
        const std::string format = host::Upper(optarg);
        if (format == "TABLE")
          o.format = ResultWriter::Format::Table;
        else if (format == "CSV")
          o.format = ResultWriter::Format::Csv;
        else if (format == "TSV")
          o.format = ResultWriter::Format::Tsv;
        else
          o.error = "unknown format '" + std::string(optarg) + "' (table, csv or tsv)";
        break;
      }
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
      case kBrowse:
        o.browse = true;
        o.browseSql = optarg;
        break;
      // Reached for a missing value because kShortOptions starts with ':'.
      case ':':
        o.error = "option '" + offendingOption(argv, false) + "' needs a value";
        break;
      default: {
        // An unknown short option has itself in optopt; an unknown long one 0; a long one given
        // a value it does not take, its own code.
        const bool known = optopt != 0 && (optopt >= 256 || std::strchr("hVupf", optopt) != nullptr);
        const std::string name = offendingOption(argv, optopt == 0 || known);
        o.error = known ? "option '" + name + "' takes no value" : "unknown option '" + name + "'";
        break;
      }
    }
  }
  // Help and version are answered without a connection string, so positional arguments are not
  // checked for them.
  if (!o.error.empty() || o.help || o.version) return o;

  // Under glibc's default ordering getopt_long moves options ahead of the other arguments, so
  // everything from optind on is positional.
  const std::vector<std::string> positional(argv + optind, argv + argc);
  if (positional.empty())
    o.error = "no connection string given";
  else if (positional.size() > 2)
    o.error = "too many arguments: a connection string and one SQL text at most";
  else if (o.browse && positional.size() == 2)
    o.error = "--browse takes the statement to browse; give no other SQL";
  if (!o.error.empty()) return o;
  o.connectionString = positional[0];
  o.hasSql = positional.size() == 2;
  if (o.hasSql) o.sql = positional[1];
  return o;
}

// ADOSQL_VERSION is joined by literal concatenation, so it must be defined as a string literal.
std::string Options::VersionText() { return "adosql " ADOSQL_VERSION "\n"; }

std::string Options::HelpText() {
  return R"(Usage: adosql [options] CONNECTION [SQL]
       adosql [options] --browse=SQL CONNECTION

Runs SQL on a MySQL or MariaDB server through the adomysql library and prints what
it returns. CONNECTION is a connection string as the library takes it, such as
"SERVER=127.0.0.1;PORT=3306;DATABASE=shop"; give the user and password with the
options below rather than in it. SQL may hold several statements.

Without SQL, statements are read from standard input, with line editing when it is
a terminal. Statements are read as the mariadb client reads them: one ends at ";"
(or the DELIMITER set) outside quotes and comments, or at \g (\G: vertical), and
goes on over lines until then. Client commands such as source FILE, quit, help, \c
and pager work as there ('help' at the prompt lists them). A script stops at its
first failure unless --force is given. Ctrl-C stops the running statement.

Options:
  -u, --user=NAME        log in as NAME (instead of UID= in CONNECTION)
  -p, --password[=TEXT]  the password, written -pTEXT or --password=TEXT; -p alone
                         asks for it on the terminal without echo, which is safer:
                         others on the machine can see a command line
  -f, --format=FORMAT    table (the default), csv (RFC 4180) or tsv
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
  -h, --help             show this help and exit
  -V, --version          show the version and exit

A result is printed as a table, numbers right-aligned, dates as YYYY-MM-DD; a NULL
shows as the library reads it (an empty text, 0, an empty date). Rows are printed
as they are read; the table's column widths come from its first 200 rows, and a
wider value after them is printed whole. Other statements
print the number of rows they changed: on standard output for the table, on
standard error for csv and tsv, which print only the results there. Control
characters in values are shown as escapes (\n, \x1B) in the table and on a
terminal. Errors go to standard error, each with its text.

Exit status: 0 when everything ran; 1 when the connection or a statement failed;
2 when the command line is wrong; 130 when Ctrl-C stopped a script.
)";
}
