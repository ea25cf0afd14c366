/*
 * Turns adosql's command line and option files into one Options value: the output settings, the
 * login, and a connection string of KEY=value; pairs. Parse first takes the leading --no-defaults
 * and --defaults-* arguments by hand. It reads the option files through OptionFiles and turns
 * their settings into "--name=value" arguments, which readOptions reads into one Target. It then
 * reads the command line with readOptions into a copy of that Target, so each option given there
 * overrides the files'. Positional arguments, the login and buildKeys come last. readOptions and
 * offendingOption share getopt's globals (optind, optarg, optopt), and every failure is kept as
 * text in Options::error.
 */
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

// Long-only codes start at 256 so they never equal a short option's character. The default branch
// of readOptions relies on this: an optopt of 256 or more can only be one of these.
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
  kSelectLimit,
  kMaxJoinSize,
  kInitCommand,
  kDefaultCharset,
  kLocalInfile,
  kConnectTimeout,
  kMaxAllowedPacket,
  kProtocol,
  kSslMode,
  kBinaryMode,
  kSigintIgnore,
  kAutoRehash,
  kDelimiter,
  kPrintDefaults,
  kDefaultsGroupSuffix,
  kNoBeep,
  kPrompt,
  kTee,
  kNoTee,
  kSandbox,
  kColumnNames,
  kLineNumbers,
  kAutoVertical,
  kColumnTypeInfo,
};

// ':' first: a missing value is told apart. -? (help, as in the mariadb client) cannot be one
// of them, since getopt answers '?' for an unknown option: it is read as --help.
constexpr const char* kShortOptions = ":Vh:P:D:S:u:p::e:f:EUABtNsrvnHXL";
// The two lists must hold the same letters as kShortOptions, split by whether a value may follow.
// readOptions uses them only to tell a known option that was given wrongly from an unknown one.
constexpr const char* kShortWithValue = "hPDSupef";
constexpr const char* kShortWithoutValue = "VEUABtNsrvnHXL";

// Each entry's code is either a short option's letter, so the long and short forms meet in one
// case, or a LongOnly code; several names may share one code. longOption searches this table by
// name, so fileArguments also takes from it which file settings exist and whether they take a
// value. The final all-null entry ends the table for getopt_long and for longOption.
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
    {"safe-updates", no_argument, nullptr, 'U'},
    {"i-am-a-dummy", no_argument, nullptr, 'U'},
    {"select-limit", required_argument, nullptr, kSelectLimit},
    {"max-join-size", required_argument, nullptr, kMaxJoinSize},
    {"init-command", required_argument, nullptr, kInitCommand},
    {"default-character-set", required_argument, nullptr, kDefaultCharset},
    {"local-infile", optional_argument, nullptr, kLocalInfile},
    {"connect-timeout", required_argument, nullptr, kConnectTimeout},
    {"max-allowed-packet", required_argument, nullptr, kMaxAllowedPacket},
    {"protocol", required_argument, nullptr, kProtocol},
    {"ssl-mode", required_argument, nullptr, kSslMode},
    {"binary-mode", no_argument, nullptr, kBinaryMode},
    {"sigint-ignore", no_argument, nullptr, kSigintIgnore},
    {"auto-rehash", no_argument, nullptr, kAutoRehash},
    {"no-auto-rehash", no_argument, nullptr, 'A'},
    {"skip-auto-rehash", no_argument, nullptr, 'A'},
    {"delimiter", required_argument, nullptr, kDelimiter},
    {"no-beep", no_argument, nullptr, kNoBeep},
    {"prompt", required_argument, nullptr, kPrompt},
    {"tee", required_argument, nullptr, kTee},
    {"no-tee", no_argument, nullptr, kNoTee},
    {"disable-tee", no_argument, nullptr, kNoTee},
    {"sandbox", no_argument, nullptr, kSandbox},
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
    {"print-defaults", no_argument, nullptr, kPrintDefaults},
    {"defaults-group-suffix", required_argument, nullptr, kDefaultsGroupSuffix},
    {nullptr, 0, nullptr, 0},
};

// The groups of the option files read: the mariadb client's, then adosql's own.
const std::vector<std::string> kGroups = {"client", "client-server",  "client-mariadb",
                                          "mysql",  "mariadb-client", "adosql"};

// The mariadb client's options that adosql does not carry out. Found in the groups it shares
// with that client, each is named, since the user wrote it for a reason (a guard, a setting of
// the session); other programs' options there are passed over quietly, as that client passes
// over other programs' groups.
const std::vector<std::string_view> kMariadbOnly = {
    "abort-source-on-error", "binary-as-hex", "character-sets-dir", "comments", "compress",
    "connect-expired-password", "debug", "debug-check", "debug-info", "default-auth", "enable-cleartext-plugin",
    "ignore-spaces", "named-commands", "net-buffer-length", "no-named-commands", "one-database",
    "plugin-dir", "print-query-on-error", "progress-reports", "quick", "quick-max-column-width", "reconnect",
    "secure-auth", "server-arg", "ssl-capath", "ssl-cipher", "ssl-crl", "ssl-crlpath", "tls-version",
    "wait"};

// Where the server is and how to reach it, as the options give it.
struct Target {
  // Kept as text as given; buildKeys writes each non-empty one into the connection string, and an
  // empty one adds no key.
  std::string host, port, database, socket;
  std::string sslCa, sslCert, sslKey;
  // Written as SSL=1 and SSL_VERIFY=1 by buildKeys.
  bool ssl = false, sslVerify = false;
  bool sslVerifyCa = false;  // --ssl-mode=VERIFY_CA: --ssl-ca must be given
  bool localInfile = false;
  std::string protocol;  // TCP or SOCKET; empty: as the host says
  std::string user, password;
  // The Given flags tell an option that was never given from one given with an empty value.
  // askPassword is set by -p or --password given with no value.
  bool userGiven = false, passwordGiven = false, askPassword = false;
};

// A whole number written in digits only, as the server's variables take it.
bool takeCount(const char* text, std::string& count) {
  // At most 19 digits, and every 19-digit number is below 2^64, so a caller may convert the text
  // without overflow. Leading zeros pass. For example "1000" is taken, while "", "-1" and "1e3"
  // are refused.
  const std::string_view digits = text;
  if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  count = std::string(digits);
  return true;
}

// A size as the mariadb client writes one: digits, then K, M or G.
bool takeSize(const char* text) {
  std::string_view size = text;
  // One trailing K, M or G is dropped before the digits are checked, and the number itself is
  // thrown away. For example "16M" passes, while "M" (empty after the cut) and "16MB" fail.
  if (!size.empty() && std::strchr("kKmMgG", size.back()) != nullptr) size.remove_suffix(1);
  std::string digits;
  return takeCount(std::string(size).c_str(), digits);
}

// An option that is on when given alone, or set by its value as the option files write one.
bool takeSwitch(const char* text, bool& on) {
  // A null text means the option stood alone, as "--local-infile" or as a bare name in an option
  // file (fileArguments passes null then).
  if (text == nullptr) {
    on = true;
    return true;
  }
  // Compared upper-cased, so "on", "Yes" and "true" all count.
  const std::string value = host::Upper(text);
  if (value == "1" || value == "ON" || value == "TRUE" || value == "YES")
    on = true;
  else if (value == "0" || value == "OFF" || value == "FALSE" || value == "NO")
    on = false;
  else
    return false;
  return true;
}

// Takes one of the three read modes, in any case, and stores it upper-cased: "asdate" is kept as
// "ASDATE". Anything else leaves mode untouched and answers false.
bool takeMode(const char* text, std::string& mode) {
  std::string upper = host::Upper(text);
  if (upper != "ASDATETIME" && upper != "ASDATE" && upper != "ASSTRING") return false;
  mode = std::move(upper);
  return true;
}

// Zeroes the bytes before clear(), because clear() keeps the buffer and the old text would
// otherwise stay in it.
void forget(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// The option getopt stopped at, as the user wrote it. A long one is the last element read
// (without its value); a short one may sit inside a cluster such as "-qz".
std::string offendingOption(char** argv, bool longForm) {
  // getopt has already moved optind past what it read, so optind - 1 is the element that held the
  // option.
  const std::string_view element = argv[optind - 1];
  // The text is cut at '=', so "--foo=1" is named as "--foo". A long option with no '=' is named
  // whole.
  if (longForm || element.starts_with("--")) return std::string(element.substr(0, element.find('=')));
  // In a cluster the element's text would name the whole group. Only optopt gives the letter, so
  // "-qz" with an unknown q is named "-q".
  return std::string("-") + char(optopt);
}

// The options of how results are printed; false for any other option.
bool readOutputOption(int c, Options& o) {
  // readOptions calls this first for every code and continues when it answers true, so these codes
  // never reach its own switch.
  switch (c) {
    case 'f':
      // FormatNamed answers an empty optional for an unknown name. The error then lists the names,
      // and readOptions stops reading.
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
      // -B and -s are kept in the order given, as a string of letters that Silence replays.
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
      // Both codes share one line: --line-numbers sets it true and -L sets it false. The last one
      // given wins.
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
  // getopt prints nothing itself. Its errors come back as ':' and '?' and are worded below.
  opterr = 0;
  optind = 0;  // getopt starts afresh: this runs once for the option files, once for the command line
  // args ends with a null pointer that getopt needs, so it is not counted in argc.
  const int argc = int(args.size()) - 1;
  char** argv = args.data();
  // The loop also stops at the first error. The positions after that point are never used, because
  // Parse returns on any error.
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
        // At most five digits are checked before stoul, so stoul cannot throw or overflow. For
        // example "65535" is taken, while "65536", "" and "80a" are refused. "0" passes.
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
        // -p alone leaves the password empty and asks for it later. -pTEXT keeps a copy of TEXT,
        // and then every byte of the argument is overwritten with 'x', so process listings show
        // only x's.
        t.askPassword = optarg == nullptr;
        t.password = optarg ? optarg : "";
        if (optarg) std::memset(optarg, 'x', std::strlen(optarg));
        break;
      case 'e':
        // Every -e is appended in order, so several may be given.
        o.sql.push_back(optarg);
        o.hasSql = true;
        break;
      case kSsl:
        t.ssl = true;
        break;
      case kSkipSsl:
        // --skip-ssl also drops the CA, certificate and key. Otherwise buildKeys would still write
        // SSL_CA= and the others. Because the files are read before the command line, this undoes
        // a file's ssl-ca. A later --ssl-ca still sets it again.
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
        // An empty --history-file= turns history off. A non-empty one given after --no-history
        // turns it back on.
        o.noHistory = o.historyFile.empty();
        break;
      case kNoHistory:
        o.noHistory = true;
        break;
      case kPager:
        // pagerGiven tells "--pager" alone (an empty pager) from no --pager at all.
        o.pagerGiven = true;
        o.pager = optarg ? optarg : "";
        break;
      case kBrowse:
        o.browse = true;
        o.browseSql = optarg;
        break;
      case 'U':
        o.safeUpdates = true;
        break;
      case kSelectLimit:
        // The limit is kept as its digit text, as takeCount stores it.
        if (!takeCount(optarg, o.selectLimit)) o.error = "invalid --select-limit '" + std::string(optarg) + "'";
        break;
      case kMaxJoinSize:
        if (!takeCount(optarg, o.maxJoinSize)) o.error = "invalid --max-join-size '" + std::string(optarg) + "'";
        break;
      case kInitCommand:
        o.initCommand = optarg;
        break;
      case kDefaultCharset:
        o.characterSet = optarg;
        // The mariadb client's "auto" is the terminal's; the library's own (utf8mb4) serves
        // every terminal adosql writes to, since values are written as the server sends them.
        if (host::Upper(o.characterSet) == "AUTO") o.characterSet.clear();
        // The check runs after "auto" is cleared. An empty name passes it and leaves the library's
        // own character set.
        if (o.characterSet.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
            std::string::npos)
          o.error = "invalid character set name '" + o.characterSet + "'";
        break;
      case kLocalInfile:
        if (!takeSwitch(optarg, t.localInfile)) o.error = "invalid --local-infile '" + std::string(optarg) + "'";
        break;
      case kConnectTimeout: {
        std::string seconds;
        // Six digits at most keep the value below 1,000,000 seconds, so it fits an unsigned.
        // "999999" is taken and "1000000" is refused.
        if (!takeCount(optarg, seconds) || seconds.size() > 6)
          o.error = "invalid --connect-timeout '" + std::string(optarg) + "'";
        else
          o.connectTimeout = unsigned(std::stoul(seconds));
        break;
      }
      case kMaxAllowedPacket:
        // The client library takes results up to its own limit (1 GiB) whatever is set; the
        // value is checked so that a typing error is told.
        if (!takeSize(optarg)) o.error = "invalid --max-allowed-packet '" + std::string(optarg) + "'";
        break;
      case kProtocol:
        // Stored upper-cased, as "TCP" or "SOCKET", which is how buildKeys compares it.
        t.protocol = host::Upper(optarg);
        if (t.protocol != "TCP" && t.protocol != "SOCKET")
          o.error = "--protocol=" + std::string(optarg) + " is not available here (TCP or SOCKET)";
        break;
      case kSslMode: {
        const std::string mode = host::Upper(optarg);
        if (mode == "DISABLED") {
          t.ssl = t.sslVerify = false;
        } else if (mode == "REQUIRED" || mode == "VERIFY_CA") {
          t.ssl = true;
          // VERIFY_CA turns TLS on and sets sslVerifyCa. buildKeys then refuses to go on without
          // an --ssl-ca.
          t.sslVerifyCa = mode == "VERIFY_CA";
        } else if (mode == "VERIFY_IDENTITY") {
          // VERIFY_IDENTITY sets both flags, as --ssl together with --ssl-verify-server-cert.
          t.ssl = t.sslVerify = true;
        } else {
          o.error = "unknown --ssl-mode '" + std::string(optarg) +
                    "' (DISABLED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY)";
        }
        break;
      }
      case kBinaryMode:
        o.binaryMode = true;
        break;
      case kSigintIgnore:
        o.sigintIgnore = true;
        break;
      case kAutoRehash:
      case 'A':
        break;  // completion reads the names at the first Tab, never at connect, either way
      case kNoBeep:
        break;  // adosql never rings the bell
      case kPrompt:
        o.prompt = optarg;
        break;
      case kTee:
        o.tee = optarg;
        break;
      case kNoTee:
        o.tee.clear();
        break;
      case kSandbox:
        o.sandbox = true;
        break;
      case kDelimiter:
        o.delimiter = optarg;
        if (o.delimiter.empty() || o.delimiter.find_first_of(" \t\r\n\\'\"`") != std::string::npos)
          o.error = "invalid --delimiter '" + std::string(optarg) + "'";
        break;
      // Parse takes these only as the leading arguments. fileArguments keeps them out of the
      // files' arguments, so reaching here means one came on the command line after another
      // option.
      case kNoDefaults:
      case kDefaultsFile:
      case kDefaultsExtraFile:
      case kPrintDefaults:
      case kDefaultsGroupSuffix:
        o.error = "option '" + offendingOption(argv, true) + "' must come before any other option";
        break;
      // A ':' answer is possible because kShortOptions starts with ':'. It comes when a required
      // value is missing at the end of the arguments.
      case ':':
        o.error = "option '" + offendingOption(argv, false) + "' needs a value";
        // -h takes the host, so a bare -h is more likely a request for help; the hint names the
        // right forms.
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
  // getopt_long has moved the non-options to the end, so optind is the first of them. After "--"
  // it is the element that follows it.
  return optind;
}

// An exact, case-sensitive match on the full name; null for a name not in the table.
const option* longOption(std::string_view name) {
  for (const option* l = kLongOptions; l->name; ++l)
    if (name == l->name) return l;
  return nullptr;
}

// Options that only the command line gives: those that choose the files, and those that answer
// without running anything.
bool commandLineOnly(int code) {
  // Covers -V, --help and the five leading file options. fileArguments skips these in the files.
  return code == 'V' || code == kHelp || code == kNoDefaults || code == kDefaultsFile ||
         code == kDefaultsExtraFile || code == kPrintDefaults || code == kDefaultsGroupSuffix;
}

// Whether a name is one of the mariadb client's options that adosql does not carry out, in any
// of the forms the files write a switch in.
bool mariadbOnly(std::string_view name) {
  // A prefix is stripped only when the whole name is not itself a long option, so "skip-ssl" and
  // "disable-tee" stay as they are. "skip-quick" is looked up as "quick" and found.
  for (const std::string_view prefix : {"skip-", "disable-", "enable-"})
    if (name.starts_with(prefix) && !longOption(name)) name.remove_prefix(prefix.size());
  return std::find(kMariadbOnly.begin(), kMariadbOnly.end(), name) != kMariadbOnly.end();
}

// The settings of the option files as arguments for readOptions. An option adosql does not take
// is named, once however often the files give it, where it first stands, when it is the mariadb
// client's or stands in adosql's own group; other programs' options are passed over.
std::vector<std::string> fileArguments(const OptionFiles& files, std::vector<std::string>& warnings) {
  std::vector<std::string> args;
  // The names already warned about, so that each is named once however many times the files repeat
  // it.
  std::vector<std::string> named;
  const auto ignoring = [&](const OptionFiles::Setting& s, const std::string& why) {
    if (std::find(named.begin(), named.end(), s.name) != named.end()) return;
    named.push_back(s.name);
    warnings.push_back("ignoring '" + s.name + "' in " + s.file + " [" + s.group + "]" + why);
  };
  // Each setting is a copy, so its name can be lower-cased here.
  for (OptionFiles::Setting s : files.Settings()) {
    // The mariadb client reads "Password=" as "password=".
    for (char& c : s.name)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const option* l = longOption(s.name);
    // Unknown and command-line-only names are never passed on. They are named only in [adosql] or
    // when they are in kMariadbOnly. So "quick" in [client] is named, "foo" in [client] passes in
    // silence, and "foo" in [adosql] is named.
    if (!l || commandLineOnly(l->val)) {
      if (s.group == "adosql" || mariadbOnly(s.name)) ignoring(s, l ? ": it is taken on the command line only" : "");
      continue;
    }
    // A switch is on for a bare name or a true value. Off becomes the skip- form when the table
    // has one: "column-names=0" gives "--skip-column-names" and "ssl=off" gives "--skip-ssl".
    // "force=0" gives nothing, because there is no "skip-force".
    if (l->has_arg == no_argument) {
      bool on = false;
      // takeSwitch always succeeds on a null value, so the failing branch always has a value to
      // quote.
      if (!takeSwitch(s.value ? s.value->c_str() : nullptr, on))
        ignoring(s, ": '" + *s.value + "' is neither on nor off");
      else if (on)
        args.push_back("--" + s.name);
      else if (longOption("skip-" + s.name))
        args.push_back("--skip-" + s.name);
    } else if (!s.value) {
      // A bare name passes only for an optional value. "password" alone becomes "--password",
      // which readOptions reads as a request to ask. "host" alone is named as needing a value.
      if (l->has_arg == optional_argument)
        args.push_back("--" + s.name);
      else
        ignoring(s, ": it needs a value");
    } else {
      // The value stays joined by '=' in one element, so getopt reads it as that option's value
      // even when it is empty or starts with '-'. "host=" gives "--host=".
      args.push_back("--" + s.name + "=" + *s.value);
    }
  }
  return args;
}

// Whether a connection string names one of the keys, read as the library reads it: pairs
// split at ";", the key before the first "=", blanks and double quotes dropped, any case.
bool namesKey(std::string_view text, std::initializer_list<std::string_view> keys) {
  // start may reach text.size(), so the pair after the last ';' is still read. Without a further
  // ';', end is set to the size and start passes it, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = item.find('=');
    // A pair with no '=' has no key and is passed over.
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
  // "SERVER=x" passes. "=x", "1=1" and "shop" (which has no '=') are refused here. "select a=1" is
  // refused below, because of the blank before '='.
  if (eq == 0 || eq == std::string_view::npos || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(eq), [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// A database name as the mariadb client takes it after its options: one word, no SQL in it.
bool looksLikeDatabase(std::string_view text) {
  // "shop" passes. "select 1" fails on its blank and "x;" on its ';', so those are left to be read
  // as SQL.
  return !text.empty() && text.find_first_of(" \t\r\n;=()'\"`,*@") == std::string_view::npos;
}

// The name the mariadb client logs in with when none is given: the user running it.
std::string loginName() {
  // For an effective uid of 0 the answer is "root" with no lookup. Otherwise it is the password
  // database's name, else $USER, else empty.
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
  // An empty value adds no key, so a Target field that was never set leaves no trace in the
  // string.
  if (value.empty()) return true;
  // The view is given an explicit length of 5 so that its zero byte is part of the set. A plain C
  // string would end just before it.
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

// t is taken by value, so the changes below for --protocol stay local to this call.
std::string buildKeys(Target t, std::string& error) {
  // The library reaches "localhost" through the unix socket and any other host over TCP, as
  // the client library does.
  if (t.protocol == "TCP" && (t.host.empty() || t.host == "localhost")) t.host = "127.0.0.1";
  if (t.protocol == "TCP") t.socket.clear();
  // SOCKET forces the host to localhost, the one host reached through the unix socket.
  if (t.protocol == "SOCKET") t.host = "localhost";
  std::string out;
  // The && chain stops at the first refused value, with error already set by appendKey. Keys come
  // out in this order; for example host "db", port "3307" and --ssl give
  // "SERVER=db;PORT=3307;SSL=1;".
  const bool ok = appendKey(out, "SERVER", t.host, "--host", error) &&
                  appendKey(out, "PORT", t.port, "--port", error) &&
                  appendKey(out, "DATABASE", t.database, "--database", error) &&
                  appendKey(out, "SOCKET", t.socket, "--socket", error) &&
                  appendKey(out, "SSL_CA", t.sslCa, "--ssl-ca", error) &&
                  appendKey(out, "SSL_CERT", t.sslCert, "--ssl-cert", error) &&
                  appendKey(out, "SSL_KEY", t.sslKey, "--ssl-key", error);
  if (!ok) return "";
  // --ssl-mode=VERIFY_CA has nothing to check against without a CA, so the whole string is
  // refused.
  if (t.sslVerifyCa && t.sslCa.empty()) {
    error = "--ssl-mode=VERIFY_CA needs --ssl-ca, the authority to check the server's certificate against";
    return "";
  }
  if (t.ssl) out += "SSL=1;";
  if (t.sslVerify) out += "SSL_VERIFY=1;";
  if (t.localInfile) out += "LOCAL_INFILE=1;";
  return out;
}

// What --print-defaults shows, as the mariadb client shows it, but with a password masked: the
// output may be pasted into a ticket or land in a log.
std::string printedDefaults(const std::vector<std::string>& args) {
  std::string text = "adosql would have been started with the following arguments:\n";
  for (const std::string& a : args) {
    // Only "--password=" followed by a value is masked. A bare "--password" carries no text and is
    // shown as it is.
    const bool password = a.starts_with("--password=");
    text += password ? std::string("--password=*****") : a;
    text += ' ';
  }
  return text + "\n";
}

// Overwrites the password of a connection string given as an argument, so that process
// listings stop showing it; the copy taken is kept.
void maskPassword(char* argument) {
  // Edits the argument in place, one ;-separated pair at a time. Each value keeps its length, so
  // the argument's size does not change. "UID=a;PWD=secret" becomes "UID=a;PWD=xxxxxx".
  for (char* item = argument; *item;) {
    char* end = std::strchr(item, ';');
    if (!end) end = item + std::strlen(item);
    // The search for '=' stays inside this pair. namesKey is given only the key and its '=', so it
    // judges one pair.
    if (char* eq = static_cast<char*>(std::memchr(item, '=', std::size_t(end - item)));
        eq && namesKey(std::string_view(item, std::size_t(eq - item + 1)), {"PWD", "PASSWORD"}))
      std::memset(eq + 1, 'x', std::size_t(end - eq - 1));
    // At the final pair, end points to the terminating zero and the loop stops there.
    item = *end ? end + 1 : end;
  }
}

// The positional arguments: [CONNECTION | DATABASE] [SQL].
void takePositional(const std::vector<std::string>& positional, Options& o, Target& t, std::string& given) {
  // The first argument is tried as a connection string before it is tried as a database. A lone
  // word with no '=' is therefore always taken as the database, never as SQL.
  std::size_t next = 0;
  if (!positional.empty() && looksLikeConnectionString(positional[0]))
    given = host::AllTrim(positional[next++]);
  else if (!positional.empty() && looksLikeDatabase(positional[0]))
    t.database = positional[next++];
  // next is at most the number of arguments, so this subtraction cannot wrap.
  const std::size_t left = positional.size() - next;
  if (left == 0) return;
  // For example, ["shop", "select 1"] gives database shop and one SQL text. ["select 1"] is SQL,
  // since its blank keeps it from being a database. Three arguments give the "too many" error.
  if (left > 1)
    o.error = "too many arguments: a connection string and one SQL text at most";
  else if (o.browse)
    o.error = "--browse takes the statement to browse; give no other SQL";
  else if (o.hasSql)
    o.error = "the SQL is given with --execute; '" + positional[next] +
              "' is neither a connection string nor a database";
  else {
    o.sql.push_back(positional[next]);
    o.hasSql = true;
  }
}

// The user and password for Open's own arguments, which win over the connection string's:
// the command line's, else (when the connection string names none) the option files', else
// for the user the login name, as the mariadb client does.
void resolveLogin(Options& o, const std::string& given, Target& commandLine, Target& files) {
  // The command line's -u always wins. Otherwise a UID or USER in the connection string leaves
  // o.user unset, and the string's own value is used. Only when the string names neither does the
  // file's user= or the login name apply.
  if (commandLine.userGiven)
    o.user = commandLine.user;
  else if (!namesKey(given, {"UID", "USER"}))
    o.user = files.userGiven ? files.user : loginName();
  // The files' password applies only when the connection string names none, as for the user.
  if (commandLine.passwordGiven) {
    o.password = commandLine.password;
    o.askPassword = commandLine.askPassword;
  } else if (files.passwordGiven && !namesKey(given, {"PWD", "PASSWORD"})) {
    o.password = files.password;
    o.askPassword = files.askPassword;
  }
  // Both Targets' passwords are wiped once the one in use has been copied into o.
  forget(commandLine.password);
  forget(files.password);
}

}  // namespace

Options Options::Parse(int argc, char** argv) {
  Options o;
  // The option-file options come first, as in the mariadb client, and only there.
  int first = 1;
  bool noDefaults = false;
  std::string defaultsFile, extraFile, groupSuffix;
  for (; first < argc; ++first) {
    const std::string_view a = argv[first];
    if (a == "--no-defaults")
      noDefaults = true;
    else if (a == "--print-defaults")
      o.printDefaults = true;
    else if (a.starts_with("--defaults-file="))
      defaultsFile = a.substr(16);
    else if (a.starts_with("--defaults-extra-file="))
      extraFile = a.substr(22);
    else if (a.starts_with("--defaults-group-suffix="))
      groupSuffix = a.substr(24);
    else
      break;
  }

  Target fromFiles;
  if (!noDefaults) {
    // Each suffixed group is added after all the plain ones: "client" with suffix "_x" adds
    // "client_x".
    std::vector<std::string> groups = kGroups;
    if (!groupSuffix.empty())
      for (const std::string& group : kGroups) groups.push_back(group + groupSuffix);
    OptionFiles files(groups);
    if (!defaultsFile.empty())
      files.Read(defaultsFile, true);
    else
      for (const std::string& file : OptionFiles::DefaultFiles(extraFile))
        files.Read(file, file == extraFile);
    // The reader's warnings are copied first. fileArguments then adds its own after them.
    o.warnings = files.Warnings();
    if (!files.Error().empty()) {
      o.error = files.Error();
      return o;
    }
    std::vector<std::string> args = fileArguments(files, o.warnings);
    // The text is built from the arguments the files give before they are read, so it shows them
    // as they stand in the files.
    if (o.printDefaults) o.defaultsText = printedDefaults(args);
    // The pointers point into args, so args must live until readOptions is done with them. Only
    // then are they wiped, since one may hold a password.
    std::vector<char*> pointers{argv[0]};
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // Every argument here is a "--" option made by fileArguments, so the answer, where the
    // positional arguments start, is not needed.
    readOptions(pointers, o, fromFiles);
    for (std::string& a : args) forget(a);
    if (!o.error.empty()) {
      o.error = "in an option file: " + o.error;
      return o;
    }
    // The files cannot ask for help or the version. Only the command line decides these.
    o.help = o.version = false;
  }
  if (o.printDefaults) {
    // With --no-defaults nothing was read, so only the header line is printed.
    if (o.defaultsText.empty()) o.defaultsText = printedDefaults({});
    return o;
  }

  // The command line overrides the files, option by option.
  Target target = fromFiles;
  // The copy keeps the files' user and password, but clears the flags. resolveLogin can then tell
  // what the command line gave from what the files gave, through fromFiles.
  target.userGiven = target.passwordGiven = target.askPassword = false;
  std::vector<char*> pointers{argv[0]};
  // It is static so that getopt can be handed a writable char* that outlives this vector.
  static char help[] = "--help";
  for (int i = first, options = true; i < argc; ++i) {
    // Once "--" is seen, options stays false. After it, "-?" is kept as a positional argument, not
    // read as --help.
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
  // pointers holds argv's own elements, so the password is overwritten in the real argument. given
  // already holds a copy of the text.
  if (!given.empty()) maskPassword(pointers[std::size_t(positionalStart)]);
  if (!o.error.empty()) {
    forget(fromFiles.password);
    forget(target.password);
    return o;
  }
  resolveLogin(o, given, target, fromFiles);
  const std::string keys = buildKeys(target, o.error);
  if (!o.error.empty()) return o;
  // The given connection string comes first and the options' keys after it, joined by one ';'. For
  // example "DATABASE=shop" and "SERVER=db;" give "DATABASE=shop;SERVER=db;".
  o.connectionString = given;
  if (!given.empty() && !keys.empty()) o.connectionString += ';';
  o.connectionString += keys;
  // With no connection string and no options, the string is SERVER=localhost alone.
  if (o.connectionString.empty()) o.connectionString = "SERVER=localhost";
  return o;
}

int Options::Silence(bool terminal) const {
  // The count starts at 0 on a terminal and at 1 elsewhere. Each 's' adds one, and each 'B' only
  // raises it to at least 1. On a terminal "-s -s" gives 2 and "-B -s" gives 2. Through a pipe
  // "-B" alone gives 1.
  int silence = terminal ? 0 : 1;
  for (const char step : silentSteps) silence = step == 's' ? silence + 1 : std::max(silence, 1);
  return silence;
}

ResultWriter::Format Options::OutputFormat(bool terminal) const {
  if (format) return *format;
  // An explicit format always wins. Otherwise any silence gives tsv, unless verbose is 3 or more.
  // So a pipe gives Tsv, a terminal with -s gives Tsv, and a pipe with -v -v -v gives Table.
  return Silence(terminal) > 0 && verbose < 3 ? ResultWriter::Format::Tsv : ResultWriter::Format::Table;
}

// ADOSQL_VERSION must be a string literal, since it is joined to the literals around it when
// compiled.
std::string Options::VersionText() { return "adosql " ADOSQL_VERSION "\n"; }

// The text is written by hand and is not built from kLongOptions, so any option added or changed
// above must be described here as well.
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
  -U, --safe-updates, --i-am-a-dummy
                         refuse UPDATE and DELETE without a key in WHERE or a
                         LIMIT, and limit results and joins, on every session
      --select-limit=N   with -U: rows a SELECT returns at most (default 1000)
      --max-join-size=N  with -U: rows a join may examine (default 1000000)
      --init-command=SQL run SQL on every new session (a failure fails the
                         connect)
      --default-character-set=NAME
                         the session's character set (default utf8mb4)
      --local-infile[=1] let LOAD DATA LOCAL INFILE send the file the statement
                         names (off by default)
      --connect-timeout=SECONDS
      --protocol=TCP|SOCKET
                         TCP reaches localhost at 127.0.0.1
      --ssl-mode=MODE    DISABLED, REQUIRED (as --ssl), VERIFY_CA (with
                         --ssl-ca) or VERIFY_IDENTITY (as
                         --ssl-verify-server-cert)
      --delimiter=TEXT   the statement delimiter to start with (default ;)
      --sandbox          refuse the commands that reach files or the shell (source,
                         pager CMD, system, tee), as after the sandbox command
      --tee=FILE         append everything printed to FILE as well (the tee and
                         notee commands switch it; --no-tee undoes an option
                         file's)
      --prompt=TEXT      the prompt, with the mariadb client's escapes (\d the
                         database, \u the user, \h the host, \p the port, \v the
                         server's version, \R:\m:\s the time ...); the prompt
                         command changes it at the prompt
      --sigint-ignore    Ctrl-C does nothing
      --binary-mode      keep a CR before a line break as part of the statement
                         (zero bytes in statements are always kept)
      --max-allowed-packet=SIZE, -A, --no-auto-rehash, --no-beep
                         accepted: results up to the client library's 1 GiB,
                         names for completion only at the first Tab, and no
                         bell is ever rung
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
options there are passed over, and an option of the mariadb client that adosql does
not carry out is named on standard error. A world-writable file is ignored. These
go first:
      --no-defaults      read no option file
      --defaults-file=FILE        read only FILE
      --defaults-extra-file=FILE  read FILE too, before ~/.my.cnf
      --defaults-group-suffix=SUFFIX
                         read the groups with SUFFIX too ([mysqlSUFFIX] ...)
      --print-defaults   print the options the files give and exit (a password
                         as *****)

At the prompt, a lost connection is said at once, and the next statement runs on a
new session (set up again as above); a batch stops with the error instead.

Exit status: 0 when everything ran; 1 when the connection or a statement failed;
2 when the command line is wrong; 130 when Ctrl-C stopped a script.
Differs from mariadb: with --force, 1 when any statement failed (mariadb: 0).
Differs from mariadb: -f is --format here (mariadb: --force); use --force.
Differs from mariadb: -t and \G draw adosql's own table and rows, with their row counts.
Differs from mariadb: source reads regular files only (not a FIFO, a device, /dev/stdin).
Differs from mariadb: -vv prints no "Rows matched" line; errors do not repeat the statement.
)";
}

}  // namespace adosql
