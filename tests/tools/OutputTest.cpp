// adosql's output formats against the mariadb client: every MariaDB type, its boundary values
// and NULL, printed by both on the same query and read back value by value.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "tools/ProgramRun.h"
#include "tools/ResultGrid.h"

using tooltest::ResultGrid;

namespace {

using Args = std::vector<std::string>;

// A column of the table of types: its name, its type and its value in each of the rows, as SQL.
struct TypeColumn {
  std::string name, type;
  std::vector<std::string> values;
};

constexpr int kRows = 4;

// Row 1: the smallest values, 2: the largest, 3: NULL, 4: zeros, empties and awkward texts.
const std::vector<TypeColumn>& typeColumns() {
  static const std::vector<TypeColumn> columns = {
      {"k", "INT PRIMARY KEY", {"1", "2", "3", "4"}},
      {"ti", "TINYINT", {"-128", "127", "NULL", "0"}},
      {"tu", "TINYINT UNSIGNED", {"0", "255", "NULL", "0"}},
      {"si", "SMALLINT", {"-32768", "32767", "NULL", "0"}},
      {"su", "SMALLINT UNSIGNED", {"0", "65535", "NULL", "0"}},
      {"mi", "MEDIUMINT", {"-8388608", "8388607", "NULL", "0"}},
      {"mu", "MEDIUMINT UNSIGNED", {"0", "16777215", "NULL", "0"}},
      {"i", "INT", {"-2147483648", "2147483647", "NULL", "0"}},
      {"iu", "INT UNSIGNED", {"0", "4294967295", "NULL", "0"}},
      {"bi", "BIGINT", {"-9223372036854775808", "9223372036854775807", "NULL", "0"}},
      {"bu", "BIGINT UNSIGNED", {"0", "18446744073709551615", "NULL", "0"}},
      {"MixedCase", "DECIMAL(20,2)", {"-999999999999999999.99", "123456789012345678.99", "NULL", "0"}},
      {"d2", "DECIMAL(30,25)", {"-99999.9999999999999999999999999", "0.1", "NULL", "0"}},
      {"d3", "DECIMAL(65,0)", {"-" + std::string(65, '9'), std::string(65, '9'), "NULL", "0"}},
      {"d4", "DECIMAL(5,5)", {"-0.99999", "0.99999", "NULL", "0.00001"}},
      {"f", "FLOAT", {"-3.40282e38", "3.40282e38", "NULL", "0.1"}},
      {"db",
       "DOUBLE",
       {"-1.7976931348623157e308", "1.7976931348623157e308", "NULL", "2.2250738585072014e-308"}},
      {"b1", "BIT(1)", {"b'0'", "b'1'", "NULL", "b'0'"}},
      {"b64",
       "BIT(64)",
       {"b'0'", "b'" + std::string(64, '1') + "'", "NULL",
        "b'1000000000000000000000000000000000000000000000000000000000000001'"}},
      {"dt", "DATE", {"'1000-01-01'", "'9999-12-31'", "NULL", "'2024-02-29'"}},
      {"tm", "TIME(6)", {"'-838:59:59.000000'", "'838:59:59.000000'", "NULL", "'00:00:00.000001'"}},
      {"dtm",
       "DATETIME(6)",
       {"'1000-01-01 00:00:00.000000'", "'9999-12-31 23:59:59.999999'", "NULL",
        "'2006-05-04 13:14:15.123456'"}},
      {"ts",
       "TIMESTAMP(6) NULL",
       {"'1980-01-01 00:00:00.000000'", "'2037-12-31 23:59:59.999999'", "NULL",
        "'2000-01-01 00:00:00.000001'"}},
      {"y", "YEAR", {"1901", "2155", "NULL", "0"}},
      {"c", "CHAR(5)", {"''", "'abcde'", "NULL", "' x'"}},
      {"vc", "VARCHAR(40)", {"''", "'Иван 東京 \"q\", ;'", "NULL", "'a\\tb\\nc\\\\d\\re'"}},
      {"tx", "MEDIUMTEXT", {"''", "REPEAT('Ж', 100000)", "NULL", "'line\\none'"}},
      {"bl", "BLOB", {"''", "x'00ff00410a09'", "NULL", "x'00'"}},
      {"vb", "VARBINARY(10)", {"''", "x'000102fffe'", "NULL", "x'5c4e'"}},
      {"en", "ENUM('a','b')", {"'a'", "'b'", "NULL", "'a'"}},
      {"st", "SET('x','y')", {"''", "'x,y'", "NULL", "'y'"}},
      {"js", "JSON", {"'[]'", "'{\"a\": [1, 2.50, \"x\"]}'", "NULL", "'\"\"'"}},
      {"ip", "INET6", {"'::'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "NULL", "'::ffff:1.2.3.4'"}},
      {"uu",
       "UUID",
       {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'", "NULL",
        "'123e4567-e89b-12d3-a456-426614174000'"}},
      {"g",
       "GEOMETRY",
       {"POINT(0, 0)", "ST_GeomFromText('LINESTRING(1 2, 3.5 -4)')", "NULL", "POINT(-1.5, 1e300)"}},
  };
  return columns;
}

bool isBits(const TypeColumn& c) { return c.type.starts_with("BIT"); }
bool isBinary(const TypeColumn& c) {
  return c.type == "BLOB" || c.type.starts_with("VARBINARY") || c.type == "GEOMETRY";
}

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 2; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// How both programs run: with no input, the environment of this process and a character type
// that is not UTF-8.
tooltest::RunOptions outputRun() {
  tooltest::RunOptions run;
  run.unset = {"LANG"};
  run.env = {"LC_ALL=C"};
  return run;
}

class OutputTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    testsupport::RawConnection raw(testsupport::rawConnectUtf8());
    ASSERT_TRUE(raw);
    std::string create = "CREATE TABLE t_output_types (", rows;
    for (const TypeColumn& c : typeColumns())
      create += (c.name == "k" ? "`" : ", `") + c.name + "` " + c.type;
    create += ") CHARSET utf8mb4";
    for (int r = 0; r < kRows; ++r) {
      rows += r ? "), (" : " VALUES (";
      for (const TypeColumn& c : typeColumns())
        rows += (c.name == "k" ? "" : ", ") + c.values[std::size_t(r)];
    }
    for (const std::string& sql : {std::string("DROP TABLE IF EXISTS t_output_types"), create,
                                   "INSERT INTO t_output_types" + rows + ")"})
      ASSERT_EQ(mysql_query(raw.get(), sql.c_str()), 0) << mysql_error(raw.get());
  }

  Args login() const {
    return {"--user=" + settings().user, "--password=" + settings().password,
            "SERVER=" + settings().host + ";PORT=" + std::to_string(settings().port) +
                ";DATABASE=" + settings().database};
  }
  tooltest::ProgramOutcome adosql(const std::string& sql, Args options = {}) {
    for (const auto& a : login()) options.push_back(a);
    options.push_back(sql);
    return tooltest::RunProgram(ADOSQL_PROGRAM, options, outputRun());
  }
  // The mariadb client's output of the statement; the password goes in its environment.
  tooltest::ProgramOutcome mariadb(const std::string& sql, Args options = {}) {
    Args args = {"--protocol=TCP",
                 "--host=" + settings().host,
                 "--port=" + std::to_string(settings().port),
                 "--user=" + settings().user,
                 "--default-character-set=utf8mb4",
                 "--batch"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(settings().database);
    args.push_back("--execute=" + sql);
    tooltest::RunOptions run = outputRun();
    run.env.push_back("MYSQL_PWD=" + settings().password);
    return tooltest::RunProgram("mariadb", args, run);
  }

  // The table of types as the mariadb client reads it, BIT columns as their numbers (the client
  // writes their bytes).
  ResultGrid reference() {
    std::string select;
    for (const TypeColumn& c : typeColumns())
      select += (select.empty() ? "" : ", ") +
                (isBits(c) ? "`" + c.name + "` + 0 AS `" + c.name + "`" : "`" + c.name + "`");
    const tooltest::ProgramOutcome o = mariadb("SELECT " + select + " FROM t_output_types ORDER BY k");
    EXPECT_EQ(o.status, 0) << o.err;
    return tooltest::FromBatch(o.out, "NULL");
  }
  // The same with BIT columns as the client writes them: their bytes.
  ResultGrid bitsAsBytes() {
    const tooltest::ProgramOutcome o = mariadb("SELECT * FROM t_output_types ORDER BY k");
    EXPECT_EQ(o.status, 0) << o.err;
    return tooltest::FromBatch(o.out, "NULL");
  }
};

const std::string kAll = "SELECT * FROM t_output_types ORDER BY k";

}  // namespace

// Every value of every type, NULLs and boundaries included, reads back from each of adosql's
// formats for programs as the mariadb client prints it.
TEST_F(OutputTest, EveryTypeReadsBackAsTheMariadbClientPrintsIt) {
  const ResultGrid numbers = reference(), bytes = bitsAsBytes();
  ASSERT_EQ(numbers.rows.size(), std::size_t(kRows));
  ASSERT_EQ(numbers.names.size(), typeColumns().size());
  ASSERT_FALSE(numbers.rows[2][1].has_value()) << "the client read row 3 as NULL";

  struct Case {
    std::string format;
    ResultGrid (*read)(std::string_view);
  } cases[] = {
      {"tsv", [](std::string_view t) { return tooltest::FromBatch(t, "\\N"); }},
      {"csv", tooltest::FromCsv},
      {"json", [](std::string_view t) { return tooltest::FromJson(t, false); }},
      {"jsonl", [](std::string_view t) { return tooltest::FromJson(t, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // tsv writes a BIT as its bytes, as the client does, so that LOAD DATA reads it back.
    const ResultGrid& expected = c.format == "tsv" ? bytes : numbers;
    const tooltest::ProgramOutcome o = adosql(kAll, {"--format=" + c.format});
    ASSERT_EQ(o.status, 0) << o.err;
    ResultGrid got = c.read(o.out);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.names, expected.names);
    ASSERT_EQ(got.rows.size(), expected.rows.size());
    const bool json = c.format.starts_with("json");
    for (std::size_t r = 0; r < got.rows.size(); ++r) {
      for (std::size_t i = 0; i < typeColumns().size(); ++i) {
        const TypeColumn& column = typeColumns()[i];
        SCOPED_TRACE(column.name + " row " + std::to_string(r + 1));
        std::optional<std::string> value = got.rows[r][i];
        if (json && value && isBinary(column)) {
          ASSERT_TRUE(value->starts_with("0x")) << *value;
          value = fromHex(*value);
        }
        EXPECT_EQ(value, expected.rows[r][i]);
        // Numbers are JSON numbers, digits and all; a YEAR is text, since 0000 is no JSON number.
        const bool number = i <= 18;
        if (json && value) {
          EXPECT_EQ(got.numbers[r][i], number);
        }
      }
    }
  }
}

// The formats for people show the same values: vertical as the client's -E, the table by its
// digits.
TEST_F(OutputTest, VerticalAndTableShowTheStoredValues) {
  const ResultGrid expected = reference();
  const tooltest::ProgramOutcome o = adosql(kAll, {"-E"});
  ASSERT_EQ(o.status, 0) << o.err;
  const ResultGrid got = tooltest::FromVertical(o.out, "NULL");
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.names, expected.names);
  ASSERT_EQ(got.rows.size(), expected.rows.size());
  for (std::size_t r = 0; r < got.rows.size(); ++r)
    for (std::size_t i = 0; i < typeColumns().size(); ++i) {
      const std::optional<std::string>& want = expected.rows[r][i];
      // Control characters and bytes that are no text are shown escaped, for the terminal; line
      // breaks and tabs are written as they are.
      if (isBinary(typeColumns()[i]) || (want && want->find('\r') != std::string::npos)) continue;
      EXPECT_EQ(got.rows[r][i], want) << typeColumns()[i].name << " row " << r + 1;
    }
  EXPECT_TRUE(o.out.ends_with("\n(4 rows)\n"));
  EXPECT_NE(o.out.find("*************************** 2. row ***************************\n"
                       "        k: 2\n"
                       "       ti: 127\n"),
            std::string::npos)
      << "names right-aligned as the client's -E has them";

  const tooltest::ProgramOutcome table =
      adosql("SELECT MixedCase, bu, d2, b64, dtm, tm FROM t_output_types WHERE k >= 2 ORDER BY k", {"-t"});
  EXPECT_EQ(table.out,
            "            MixedCase |                   bu |                          d2 |                  "
            "b64 | dtm                        | tm\n"
            "----------------------+----------------------+-----------------------------+--------------------"
            "--+----------------------------+-----------------\n"
            "123456789012345678.99 | 18446744073709551615 | 0.1000000000000000000000000 | "
            "18446744073709551615 | 9999-12-31 23:59:59.999999 | 838:59:59.000000\n"
            "                 NULL |                 NULL |                        NULL |                 "
            "NULL | NULL                       | NULL\n"
            "                 0.00 |                    0 | 0.0000000000000000000000000 |  "
            "9223372036854775809 | 2006-05-04 13:14:15.123456 | 00:00:00.000001\n"
            "(3 rows)\n");
  EXPECT_EQ(table.status, 0) << table.err;
}

// NULL, an empty text and the text 'NULL' in each format; --null and --as-read.
TEST_F(OutputTest, NullIsToldFromEmptyText) {
  const std::string query = "SELECT NULL AS a, '' AS b, 'NULL' AS c, '\\\\N' AS d";
  struct Case {
    Args options;
    std::string out;
  } cases[] = {
      // A column of NULL only is right-aligned, as the client's table has it.
      {{"-t"}, "   a | b | c    | d\n-----+---+------+---\nNULL |   | NULL | \\N\n(1 row)\n"},
      {{"-t", "--null=∅"}, "a | b | c    | d\n--+---+------+---\n∅ |   | NULL | \\N\n(1 row)\n"},
      {{"-E", "--null="},
       "*************************** 1. row ***************************\na: \nb: \nc: NULL\nd: \\N\n(1 "
       "row)\n"},
      {{"--format=csv"}, "a,b,c,d\r\n,\"\",NULL,\\N\r\n"},
      {{"--format=tsv"}, "a\tb\tc\td\n\\N\t\tNULL\t\\\\N\n"},
      {{"--format=json"},
       "[\n{\"columns\":[\"a\",\"b\",\"c\",\"d\"],\"rows\":[\n{\"a\":null,\"b\":\"\",\"c\":\"NULL\",\"d\":\"\\\\N\"}\n]}\n]\n"},
      {{"--format=JSONL"}, "{\"a\":null,\"b\":\"\",\"c\":\"NULL\",\"d\":\"\\\\N\"}\n"},
      // What an application reads: the library's blank for NULL, DbStruct's names.
      {{"--as-read", "--format=csv"}, "A,B,C,D\r\n\"\",\"\",NULL,\\N\r\n"},
  };
  for (const Case& c : cases) {
    const tooltest::ProgramOutcome o = adosql(query, c.options);
    EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.options);
    EXPECT_EQ(o.status, 0) << o.err;
  }
}

// Text that breaks naive writers: every control character, quotes, backslashes, characters
// outside the BMP, and a value of a million characters. JSON stays valid and exact; binary
// values are hex; CSV reads back exactly.
TEST_F(OutputTest, AwkwardTextStaysExactInJsonAndCsv) {
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += char(c);
  controls += "\x7F\"\\/'\xE2\x80\xA8\xF0\x9F\x98\x80\xE2\x80\xAE";  // U+2028, an emoji, U+202E
  std::string hex;
  for (unsigned char c : controls) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += char(b);
  const std::string query = "SELECT CONVERT(x'" + hex +
                            "' USING utf8mb4) AS `t\"ab\\le`, UNHEX(HEX(CHAR(0, 255, 0))) AS raw, "
                            "CONCAT(0x00, 'a') AS z, REPEAT('é', 1000000) AS big, "
                            "(SELECT GROUP_CONCAT(CHAR(seq) SEPARATOR '') FROM seq_0_to_255) AS every_byte";
  for (const bool lines : {false, true}) {
    const tooltest::ProgramOutcome o = adosql(query, {lines ? "--format=jsonl" : "--format=json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const ResultGrid got = tooltest::FromJson(o.out, lines);
    ASSERT_EQ(got.error, "") << o.out.substr(0, 300);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.names, (std::vector<std::string>{"t\"ab\\le", "raw", "z", "big", "every_byte"}));
    EXPECT_EQ(got.rows[0][0], controls);
    EXPECT_EQ(got.rows[0][1], "0x00FF00");
    EXPECT_EQ(got.rows[0][2], "0x0061") << "a binary column is hex whatever its bytes";
    std::string big;
    for (int i = 0; i < 1000000; ++i) big += "é";
    EXPECT_EQ(got.rows[0][3], big);
    EXPECT_EQ(
        got.rows[0][4], "0x" + [&] {
          std::string h;
          for (int b = 0; b < 256; ++b) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            h += two;
          }
          return h;
        }());
  }

  const tooltest::ProgramOutcome csv = adosql(query, {"--format=csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const ResultGrid read = tooltest::FromCsv(csv.out);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.names[0], "t\"ab\\le");
  EXPECT_EQ(read.rows[0][0], controls);
  EXPECT_EQ(read.rows[0][1], std::string("\0\xFF\0", 3)) << "csv writes bytes exactly";
  EXPECT_EQ(read.rows[0][4], allBytes);
}

// The tab-separated export is what LOAD DATA reads: loaded into a copy of the table, it makes
// the same rows, NULLs, blobs and geometries included.
TEST_F(OutputTest, TsvExportLoadsBackIntoTheSameRows) {
  const tooltest::ProgramOutcome o = adosql(kAll, {"--format=tsv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("adosql-output-" + std::to_string(getpid()) + ".tsv");
  std::ofstream(file, std::ios::binary) << o.out;

  testsupport::RawConnection raw(testsupport::rawConnectUtf8());
  ASSERT_TRUE(raw);
  const my_bool on = 1;
  mysql_options(raw.get(), MYSQL_OPT_LOCAL_INFILE, &on);
  // A plain LOAD DATA, BIT columns and all: nothing to convert.
  for (const std::string& sql :
       {std::string("DROP TABLE IF EXISTS t_output_copy"),
        std::string("CREATE TABLE t_output_copy LIKE t_output_types"),
        "LOAD DATA LOCAL INFILE '" + file.string() +
            "' INTO TABLE t_output_copy CHARACTER SET utf8mb4 IGNORE 1 LINES"})
    ASSERT_EQ(mysql_query(raw.get(), sql.c_str()), 0) << mysql_error(raw.get()) << "\n" << sql;
  std::filesystem::remove(file);

  const tooltest::ProgramOutcome original = mariadb(kAll),
                                 copy = mariadb("SELECT * FROM t_output_copy ORDER BY k");
  EXPECT_EQ(copy.out, original.out);
  EXPECT_EQ(original.out.substr(0, 5), "k\tti\t");
}

// Several results one after another: each with its own header; JSON one document for them all.
TEST_F(OutputTest, SeveralResultsEachWithItsHeader) {
  const std::string sql = "SELECT 1 AS a; SELECT 'x' AS B, 2.50 AS c";
  struct Case {
    std::string format, out;
  } cases[] = {
      {"table", "a\n-\n1\n(1 row)\nB |    c\n--+-----\nx | 2.50\n(1 row)\n"},
      {"vertical",
       "*************************** 1. row ***************************\na: 1\n(1 row)\n"
       "*************************** 1. row ***************************\nB: x\nc: 2.50\n(1 row)\n"},
      {"csv", "a\r\n1\r\nB,c\r\nx,2.50\r\n"},
      {"tsv", "a\n1\nB\tc\nx\t2.50\n"},
      {"json",
       "[\n{\"columns\":[\"a\"],\"rows\":[\n{\"a\":1}\n]},\n"
       "{\"columns\":[\"B\",\"c\"],\"rows\":[\n{\"B\":\"x\",\"c\":2.50}\n]}\n]\n"},
      {"jsonl", "{\"a\":1}\n{\"B\":\"x\",\"c\":2.50}\n"},
  };
  for (const Case& c : cases) {
    const tooltest::ProgramOutcome o = adosql(sql, {"--format=" + c.format});
    EXPECT_EQ(o.out, c.out) << c.format;
    EXPECT_EQ(o.status, 0) << o.err;
  }
  const tooltest::ProgramOutcome empty = adosql("SELECT 1 AS a FROM DUAL WHERE 0", {"--format=json"});
  EXPECT_EQ(empty.out, "[\n{\"columns\":[\"a\"],\"rows\":[]}\n]\n");
}
