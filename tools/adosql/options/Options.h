#pragma once
// The command line of adosql: `adosql [options] [CONNECTION] [SQL]`, with the mariadb client's
// options also read from its option files, as that client reads them: every option adosql takes
// on its command line is taken from the files too, and an option of that client that adosql
// does not carry out is named once on standard error, never passed over in silence.
//
// Threads: Parse uses getopt's process-wide state; call it once, from main.

#include <optional>
#include <string>
#include <vector>

#include "tools/adosql/output/ResultWriter.h"

namespace adosql {

struct Options {
  std::string connectionString;  // what Open gets: the one given, then the options' keys
  // The statements to run: each -e (or the SQL argument) in order, each ending its own last
  // statement; none: read them from standard input.
  std::vector<std::string> sql;
  bool hasSql = false;
  std::string browseSql;  // --browse: the statement whose result is browsed
  bool browse = false;
  std::string user;          // for Open's own argument; empty: the connection string's
  std::string password;      // the same
  bool askPassword = false;  // -p without a value: ask on the terminal
  std::string modeDateTime;  // ASDATETIME, ASDATE or ASSTRING; empty: the connection's default
  std::string modeTimeStamp;
  bool logQuery = false;
  bool force = false;  // a batch goes on after a failed statement
  bool showWarnings = false;  // list each statement's warnings after it
  std::string historyFile;    // --history-file; empty: the default (~/.adosql_history)
  bool noHistory = false;     // --no-history: keep no history
  bool pagerGiven = false;    // --pager[=CMD]: results through a pager on a terminal
  std::string pager;          // its command; empty: $PAGER, else less -SFX
  std::string nullText = "NULL";  // --null: how the table and vertical formats show NULL
  ResultWriter::Values values = ResultWriter::Values::Exact;  // --as-read: as FIELDGET reads them
  // The session as the mariadb client sets it up after each connect.
  bool safeUpdates = false;             // -U: no UPDATE or DELETE without a key or LIMIT
  std::string selectLimit = "1000";     // with safeUpdates: SQL_SELECT_LIMIT
  std::string maxJoinSize = "1000000";  // with safeUpdates: MAX_JOIN_SIZE
  std::string initCommand;              // run after each connect; a failure fails the connect
  std::string characterSet;             // --default-character-set; empty: the library's
  unsigned connectTimeout = 0;          // seconds; 0: the library's
  bool sigintIgnore = false;            // Ctrl-C does nothing
  bool binaryMode = false;              // a CR before a line break is part of the statement
  std::string delimiter = ";";
  std::string prompt = "adosql> ";
  std::string tee;  // a file everything printed is also appended to
  bool sandbox = false;  // no command reaches files or the shell
  bool printDefaults = false;           // --print-defaults: show the files' arguments and exit
  std::string defaultsText;             // what --print-defaults shows
  // How results are printed, as the mariadb client's options choose it. The format is the one
  // given (-f, -E, -t, -H, -X; the last wins), else OutputFormat's choice.
  std::optional<ResultWriter::Format> format;
  bool columnNames = true;    // -N (--skip-column-names) drops the header; --column-names
  std::string silentSteps;    // an 's' for each -s, a 'B' for each -B, in their order
  int verbose = 0;            // -v, repeatable
  bool raw = false;           // -r: tsv values unescaped
  bool unbuffered = false;    // -n: output flushed after each statement
  bool lineNumbers = true;    // --skip-line-numbers (-L): errors without "at line N"
  bool autoVertical = false;  // --auto-vertical-output
  bool columnTypeInfo = false;
  // The mariadb client's silence level: 1 when standard output is no terminal, raised by each
  // -s, and at least 1 after -B. 1 drops the table for tab-separated values, 2 their header.
  int Silence(bool terminal) const;
  // The format given, else: a table on a terminal (or with -vvv), tab-separated values elsewhere
  // (or when -s or -B ask for them), as the mariadb client chooses.
  ResultWriter::Format OutputFormat(bool terminal) const;

  bool help = false;
  bool version = false;
  std::vector<std::string> warnings;  // to show on standard error, whether or not it runs
  std::string error;                  // why the command line cannot be run; empty when it can

  // Reads the option files (unless --no-defaults comes first) and then the command line. A
  // password given on the command line (-p, or PWD= in a connection string) is overwritten in
  // argv once copied, so that process listings stop showing it.
  static Options Parse(int argc, char** argv);
  static std::string HelpText();
  static std::string VersionText();
};

}  // namespace adosql
