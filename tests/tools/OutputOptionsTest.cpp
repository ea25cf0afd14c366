// adosql's output options beside the mariadb client's: the same script, the same options, the
// same bytes on standard output wherever both print the same thing; the exports read back by
// LOAD DATA and by Python's csv and json modules.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "tools/ProgramRun.h"

namespace {

using Args = std::vector<std::string>;
using Outcome = tooltest::ProgramOutcome;

// How the programs run: with the environment of this process and a character type that is not
// UTF-8 (a program must choose a UTF-8 one itself).
tooltest::RunOptions outputRun(const std::string& input) {
  tooltest::RunOptions run;
  run.unset = {"LANG", "ADOSQL_HISTFILE"};
  run.env = {"LC_ALL=C"};
  run.input = input;
  return run;
}

bool have(const std::string& program) {
  return tooltest::RunProgram(program, {"--version"}, outputRun("")).status == 0;
}

class OutputOptionsTest : public ConnectionTest {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/adosql-output-options.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // adosql with the options reading the script from standard input.
  Outcome adosql(const Args& options, const std::string& script) {
    Args args = {"--no-defaults", "--user=" + settings().user, "--password=" + settings().password};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("SERVER=" + settings().host + ";PORT=" + std::to_string(settings().port) +
                   ";DATABASE=" + settings().database);
    return tooltest::RunProgram(ADOSQL_PROGRAM, args, outputRun(script));
  }
  // The mariadb client the same way; the password in its environment.
  Outcome mariadb(const Args& options, const std::string& script) {
    Args args = {"--no-defaults",
                 "--protocol=TCP",
                 "--host=" + settings().host,
                 "--port=" + std::to_string(settings().port),
                 "--user=" + settings().user,
                 "--default-character-set=utf8mb4"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(settings().database);
    tooltest::RunOptions run = outputRun(script);
    run.env.push_back("MYSQL_PWD=" + settings().password);
    return tooltest::RunProgram("mariadb", args, run);
  }
  // python3 running the program on the text as its standard input.
  Outcome python(const std::string& program, const std::string& input) {
    return tooltest::RunProgram("python3", {"-c", program}, outputRun(input));
  }

  std::string folder_;
};

// A script of results and other statements, with text that needs escaping in each format.
const std::string kScript =
    "SELECT 1 AS a, 'two words' AS b, 'tab\\there' AS c, 'line\\nbreak' AS d, 'back\\\\slash' AS e,\n"
    "  2.50 AS f, '<b>&amp;\"q\"</b>' AS `g<&>`, '' AS h, _utf8mb4 'Иван 東京' AS i;\n"
    "SELECT 'first' AS one UNION ALL SELECT 'second';\n"
    "SELECT 1 AS nothing FROM DUAL WHERE 0;\n"
    "DO 1;\n"
    "SET @x = 1;\n"
    "CREATE TEMPORARY TABLE t_compare (a INT);\n"
    "SELECT 'last' AS z;\n";

// Where adosql and the client print the same thing, they print the same bytes: tsv to a pipe
// (header, rows, nothing for the other statements or an empty result), and its variants.
TEST_F(OutputOptionsTest, StandardOutputIsTheMariadbClientsForTheSameOptions) {
  if (!have("mariadb")) GTEST_SKIP() << "the mariadb client is not installed";
  // Where adosql knowingly adds to what the client prints, that is taken out first.
  auto same = [](std::string out) { return out; };
  // The vertical format counts its rows, as the table does.
  auto withoutCounts = [](std::string out) {
    for (std::size_t at; (at = out.find("\n(")) != std::string::npos;)
      out.erase(at + 1, out.find('\n', at + 1) - at);
    return out;
  };
  // XML keeps a line break in an attribute (the statement) as &#10;: a parser reads the client's
  // raw one as a blank.
  auto rawLineBreaks = [](std::string out) {
    for (std::size_t at; (at = out.find("&#10;")) != std::string::npos;) out.replace(at, 5, "\n");
    return out;
  };
  struct Case {
    Args options;
    std::function<std::string(std::string)> ours;
  } cases[] = {
      {{}, same},           {{"-N"}, same},          {{"--skip-column-names", "--column-names"}, same},
      {{"-s"}, same},       {{"-s", "-s"}, same},    {{"-s", "-r"}, same},
      {{"-r"}, same},       {{"-B"}, same},          {{"-H"}, same},
      {{"-H", "-N"}, same}, {{"-X"}, rawLineBreaks}, {{"-v"}, same},
      {{"-v", "-v"}, same}, {{"-E"}, withoutCounts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const Outcome ours = adosql(c.options, kScript), theirs = mariadb(c.options, kScript);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_EQ(c.ours(ours.out), theirs.out);
    EXPECT_EQ(ours.err, theirs.err);
    EXPECT_EQ(ours.status, 0);
  }
}

// The one difference in tsv, said in --help: NULL is \N, which LOAD DATA reads as NULL, where
// the client writes the word, which a text 'NULL' also reads as. -r writes values raw but NULL
// the same way.
TEST_F(OutputOptionsTest, TsvWritesNullAsLoadDataReadsIt) {
  const std::string script = "SELECT NULL AS a, 'NULL' AS b, 'x\\ty' AS c;\n";
  EXPECT_EQ(adosql({}, script).out, "a\tb\tc\n\\N\tNULL\tx\\ty\n");
  EXPECT_EQ(adosql({"-r", "-N"}, script).out, "\\N\tNULL\tx\ty\n");
  const Outcome help = tooltest::RunProgram(ADOSQL_PROGRAM, {"--help"}, outputRun(""));
  EXPECT_NE(help.out.find("NULL is \\N (as LOAD DATA reads it), where mariadb writes NULL"),
            std::string::npos);
}

// The table where it is asked for, wherever the output goes; -s drops its row counts.
TEST_F(OutputOptionsTest, TheTableWhereAskedFor) {
  const std::string script = "SELECT 1 AS a;\nDO 1;\n";
  EXPECT_EQ(adosql({"-t"}, script).out, "a\n-\n1\n(1 row)\n(0 rows affected)\n");
  EXPECT_EQ(adosql({"-t", "-s"}, script).out, "a\n-\n1\n");
  EXPECT_EQ(adosql({"-t", "-N"}, script).out, "1\n(1 row)\n(0 rows affected)\n");
  // -v -v -v asks the client for its table; adosql prints its own.
  EXPECT_EQ(adosql({"-v", "-v", "-v"}, "SELECT 1 AS a;\n").out,
            "--------------\nSELECT 1 AS a\n--------------\n\na\n-\n1\n(1 row)\nBye\n");
}

// XML that the client would write unreadable (a zero byte, ESC, a byte that is no UTF-8) is
// written as hex a parser reads; markup in values never becomes markup.
TEST_F(OutputOptionsTest, XmlAndHtmlKeepEveryValueAValue) {
  const std::string script =
      "SELECT CONCAT('a', CHAR(27), 'b') AS esc, 0x00FF AS bytes, '</field><x>' AS markup, 'cr\\rlf' AS cr, "
      "NULL AS n;\n";
  const Outcome xml = adosql({"-X"}, script);
  EXPECT_EQ(
      xml.out,
      "<?xml version=\"1.0\"?>\n\n<resultset statement=\"SELECT CONCAT('a', CHAR(27), 'b') AS esc, 0x00FF AS "
      "bytes, '&lt;/field&gt;&lt;x&gt;' AS markup, 'cr\\rlf' AS cr, NULL AS n\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n  <row>\n"
      "\t<field name=\"esc\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xsi:type=\"xs:hexBinary\">611B62</field>\n"
      "\t<field name=\"bytes\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xsi:type=\"xs:hexBinary\">00FF</field>\n"
      "\t<field name=\"markup\">&lt;/field&gt;&lt;x&gt;</field>\n"
      "\t<field name=\"cr\">cr&#13;lf</field>\n"
      "\t<field name=\"n\" xsi:nil=\"true\" />\n"
      "  </row>\n</resultset>\n");
  if (have("python3")) {
    // Every value as a parser reads it back, hexBinary decoded.
    const Outcome read = python(
        "import sys, xml.etree.ElementTree as E\n"
        "for f in E.fromstring(sys.stdin.buffer.read()).iter('field'):\n"
        "  t = f.get('{http://www.w3.org/2001/XMLSchema-instance}type')\n"
        "  v = bytes.fromhex(f.text) if t == 'xs:hexBinary' else (f.text or '').encode()\n"
        "  print(f.get('name'), 'nil' if f.get('{http://www.w3.org/2001/XMLSchema-instance}nil') else "
        "v.hex())\n",
        xml.out);
    EXPECT_EQ(read.out, "esc 611b62\nbytes 00ff\nmarkup 3c2f6669656c643e3c783e\ncr 63720d6c66\nn nil\n")
        << read.err;
  }
  EXPECT_EQ(adosql({"-H"}, script).out,
            "<TABLE BORDER=1><TR><TH>esc</TH><TH>bytes</TH><TH>markup</TH><TH>cr</TH><TH>n</TH></TR>"
            "<TR><TD>a&#x1B;b</TD><TD>&#x0;\xFF</TD><TD>&lt;/field&gt;&lt;x&gt;</TD><TD>cr\rlf</TD><TD>NULL</"
            "TD></TR>"
            "</TABLE>");
}

// -f json is one document for the whole run, whatever the number of results, failures in the
// middle included; jsonl an object a line. Read by Python's json module.
TEST_F(OutputOptionsTest, JsonIsOneDocumentForTheRun) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string count =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "print(len(d), [len(r['rows']) for r in d], [r['columns'] for r in d])\n";
  struct Case {
    Args options;
    std::string script;
    std::string results;  // what Python prints of the document
    int status;
  } cases[] = {
      {{}, "DO 1;\n", "0 [] []\n", 0},
      {{}, "SELECT 1 AS a;\n", "1 [1] [['a']]\n", 0},
      {{},
       "SELECT 1 AS a FROM DUAL WHERE 0;\nSELECT 1 AS a UNION SELECT 2;\nDO 1;\nSELECT 'x' AS b;\n",
       "3 [0, 2, 1] [['a'], ['a'], ['b']]\n",
       0},
      {{}, "SELECT 1 AS a;\nSELECT * FROM no_such_table;\nSELECT 2 AS b;\n", "1 [1] [['a']]\n", 1},
      {{"--force"},
       "SELECT 1 AS a;\nSELECT * FROM no_such_table;\nSELECT 2 AS b;\n",
       "2 [1, 1] [['a'], ['b']]\n",
       1},
      {{}, "SELECT * FROM no_such_table;\n", "0 [] []\n", 1},
      // \G keeps the document one document.
      {{}, "SELECT 1 AS a\\G\n", "1 [1] [['a']]\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Args options = c.options;
    options.push_back("--format=json");
    const Outcome o = adosql(options, c.script);
    EXPECT_EQ(o.status, c.status) << o.err;
    const Outcome read = python(count, o.out);
    EXPECT_EQ(read.out, c.results) << read.err << o.out;
  }
  const Outcome lines = adosql({"--format=jsonl"}, "SELECT 1 AS a UNION SELECT 2;\nSELECT 'x' AS b;\n");
  const Outcome read = python("import json, sys\nprint([json.loads(l) for l in sys.stdin])\n", lines.out);
  EXPECT_EQ(read.out, "[{'a': 1}, {'a': 2}, {'b': 'x'}]\n") << read.err;

  // A name that stands twice keeps both values: the later key is made unique.
  const Outcome twice = adosql({"--format=json"}, "SELECT 1 AS a, 2 AS a, 3 AS a_2;\n");
  const Outcome both = python("import json, sys\nd = json.load(sys.stdin)\nprint(d[0]['columns'], d[0]['rows'])\n", twice.out);
  EXPECT_EQ(both.out, "['a', 'a', 'a_2'] [{'a': 1, 'a_2': 2, 'a_2_2': 3}]\n") << both.err << twice.out;
}

// Every kind of value an export must carry — BIT, binary bytes (zero bytes, tabs, line feeds,
// backslashes), DATETIME(6), JSON and NULL — read back exactly: tsv (to a pipe by default, or
// asked for) by a plain LOAD DATA, csv by Python's csv module.
TEST_F(OutputOptionsTest, ExportsReadBackEveryKindOfValue) {
  testsupport::RawConnection raw(testsupport::rawConnectUtf8());
  ASSERT_TRUE(raw);
  const my_bool on = 1;
  mysql_options(raw.get(), MYSQL_OPT_LOCAL_INFILE, &on);
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(mysql_query(raw.get(), sql.c_str()), 0) << mysql_error(raw.get()) << "\n" << sql;
  };
  auto rows = [&](const std::string& sql) {
    std::string text;
    if (mysql_query(raw.get(), sql.c_str()) != 0) return std::string("<") + mysql_error(raw.get()) + ">";
    MYSQL_RES* res = mysql_store_result(raw.get());
    while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr)
      for (unsigned i = 0; i < mysql_num_fields(res); ++i)
        text += (row[i] ? row[i] : "NULL") + std::string("|");
    mysql_free_result(res);
    return text;
  };
  exec(
      "CREATE OR REPLACE TABLE t_export (k INT PRIMARY KEY, b BIT(64), b5 BIT(5), bl BLOB, dt DATETIME(6), "
      "js JSON, t VARCHAR(20)) CHARSET utf8mb4");
  // BIT values whose bytes are the ones tsv escapes (a zero byte, tab, line feed, backslash),
  // and a NULL in every column.
  exec(
      "INSERT INTO t_export VALUES "
      "(1, b'0', b'0', x'00090a5c4e', '1000-01-01 00:00:00.000000', '[]', ''), "
      "(2, 0x0a090a5c00, b'11111', x'ff00', '9999-12-31 23:59:59.999999', '{\"a\": \"\\\\t\\\\n\"}', "
      "'NULL'), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(4, 18446744073709551615, 9, '', '2024-02-29 12:34:56.000001', '\"x\"', '\\\\N'), "
      "(5, 92, 10, 0x5c, '2000-01-01 00:00:00.5', 'null', 'a\\tb')");
  const std::string original =
      rows("SELECT k, HEX(b), HEX(b5), HEX(bl), dt, js, HEX(t) FROM t_export ORDER BY k");
  const std::string select = "SELECT * FROM t_export ORDER BY k;\n";

  struct Case {
    Args options;
    std::string load;  // what LOAD DATA is told besides the file
  } cases[] = {
      {{}, " IGNORE 1 LINES"},
      {{"--format=tsv"}, " IGNORE 1 LINES"},
      {{"-N"}, ""},
      {{"-B", "-s"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const Outcome o = adosql(c.options, select);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string file = folder_ + "/export.tsv";
    std::ofstream(file, std::ios::binary) << o.out;
    exec("CREATE OR REPLACE TABLE t_export_copy LIKE t_export");
    exec("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE t_export_copy CHARACTER SET utf8mb4" + c.load);
    EXPECT_EQ(rows("SELECT k, HEX(b), HEX(b5), HEX(bl), dt, js, HEX(t) FROM t_export_copy ORDER BY k"),
              original);
  }

  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  const Outcome csv = adosql({"--format=csv"}, select);
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Each field's bytes in hex; a BIT is its number, NULL an empty field (CSV has no NULL of its
  // own: adosql leaves it unquoted, an empty text quoted).
  const Outcome read = python(
      "import csv, io, sys\n"
      "text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', errors='surrogateescape', newline='')\n"
      "for row in csv.reader(text):\n"
      "  print('|'.join(f.encode('utf-8', 'surrogateescape').hex() for f in row))\n",
      csv.out);
  auto hex = [](std::string_view text) {
    std::string out;
    char two[3];
    for (const unsigned char c : text) std::snprintf(two, sizeof two, "%02x", c), out += two;
    return out;
  };
  const std::string expected =
      hex("k") + "|" + hex("b") + "|" + hex("b5") + "|" + hex("bl") + "|" + hex("dt") + "|" + hex("js") +
      "|" + hex("t") + "\n" + hex("1") + "|" + hex("0") + "|" + hex("0") +
      "|0009"
      "0a5c4e|" +
      hex("1000-01-01 00:00:00.000000") + "|" + hex("[]") + "|\n" + hex("2") + "|" + hex("43101346816") +
      "|" + hex("31") + "|ff00|" + hex("9999-12-31 23:59:59.999999") + "|" + hex("{\"a\": \"\\t\\n\"}") +
      "|" + hex("NULL") + "\n" + hex("3") + "||||||\n" + hex("4") + "|" + hex("18446744073709551615") + "|" +
      hex("9") + "||" + hex("2024-02-29 12:34:56.000001") + "|" + hex("\"x\"") + "|" + hex("\\N") + "\n" +
      hex("5") + "|" + hex("92") + "|" + hex("10") + "|5c|" + hex("2000-01-01 00:00:00.500000") + "|" +
      hex("null") + "|" + hex("a\tb") + "\n";
  EXPECT_EQ(read.out, expected) << read.err;
}

// \G and -E show a value whole: its line breaks and tabs as they are, as the client writes them;
// what would act on the terminal is still escaped.
TEST_F(OutputOptionsTest, VerticalValuesKeepTheirLines) {
  const std::string plain = "SELECT 'first line\\nsecond\\tcolumn' AS v, 2 AS w\\G\n";
  const Outcome ours = adosql({}, plain);
  EXPECT_EQ(ours.out,
            "*************************** 1. row ***************************\n"
            "v: first line\nsecond\tcolumn\nw: 2\n(1 row)\n");
  if (have("mariadb")) {
    const Outcome theirs = mariadb({"-E"}, "SELECT 'first line\\nsecond\\tcolumn' AS v, 2 AS w;\n");
    EXPECT_EQ(ours.out, theirs.out + "(1 row)\n");
  }
  const Outcome hostile =
      adosql({"-E"}, "SELECT CONCAT('a', CHAR(27), '[2J', CHAR(13), CHAR(0), 'b') AS v;\n");
  EXPECT_EQ(hostile.out,
            "*************************** 1. row ***************************\n"
            "v: a\\x1B[2J\\r\\x00b\n(1 row)\n");
}

// --auto-vertical-output: on a terminal too narrow for the table, the result goes vertical; one
// that fits stays a table.
TEST_F(OutputOptionsTest, AutoVerticalOutputOnANarrowTerminal) {
  std::vector<std::string> argv{ADOSQL_PROGRAM,
                                "--no-defaults",
                                "--auto-vertical-output",
                                "--user=" + settings().user,
                                "--password=" + settings().password,
                                "SERVER=" + settings().host + ";PORT=" + std::to_string(settings().port),
                                "SELECT REPEAT('w', 30) AS wide, 1 AS n; SELECT 1 AS narrow"};
  std::vector<std::string> envp = tooltest::ChildEnvironment(outputRun(""));
  winsize size{};
  size.ws_col = 30;
  size.ws_row = 24;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(ADOSQL_PROGRAM, tooltest::ExecArray(argv).data(), tooltest::ExecArray(envp).data());
    _exit(127);
  }
  std::string screen;
  for (char buffer[4096];;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, std::size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(screen,
            "*************************** 1. row ***************************\r\n"
            "wide: wwwwwwwwwwwwwwwwwwwwwwwwwwwwww\r\n   n: 1\r\n(1 row)\r\n"
            "narrow\r\n------\r\n     1\r\n(1 row)\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// --column-type-info describes the columns before a table as the client does; -L leaves the
// line out of errors; -v -v says what each statement did.
TEST_F(OutputOptionsTest, ColumnTypesLineNumbersAndVerboseNotes) {
  const std::string query =
      "SELECT 1 AS a, 'x' AS b, CAST(1.5 AS DECIMAL(5,2)) AS c, NULL AS n, NOW(6) AS d;\n";
  const Outcome ours = adosql({"-t", "--column-type-info"}, query);
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_NE(
      ours.out.find("Field   2:  `b`\nOrg_field:  ``\nCatalog:    `def`\nDatabase:   ``\nTable:      ``\n"
                    "Org_table:  ``\nType:       VAR_STRING\nCollation:  utf8mb4_general_ci (45)\n"),
      std::string::npos)
      << ours.out;
  if (have("mariadb")) {
    const Outcome theirs = mariadb({"-t", "--column-type-info"}, query);
    // The descriptions, up to where the tables begin.
    EXPECT_EQ(ours.out.substr(0, ours.out.find("\n\n\n") + 3),
              theirs.out.substr(0, theirs.out.find("\n\n\n") + 3));
  }

  const std::string failing = "SELECT 1 AS a;\nSELECT * FROM no_such_table;\n";
  const std::string missing = "Table '" + settings().database + ".no_such_table' doesn't exist\n";
  EXPECT_EQ(adosql({}, failing).err, "ERROR 1146 (42S02) at line 2: " + missing);
  EXPECT_EQ(adosql({"--skip-line-numbers"}, failing).err, "ERROR 1146 (42S02): " + missing);
  EXPECT_EQ(adosql({"-L", "--line-numbers"}, failing).err, "ERROR 1146 (42S02) at line 2: " + missing);
}

}  // namespace
