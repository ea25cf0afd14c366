// The browser's model against the test server, without a terminal: what a page holds, how the
// columns are sized, what sorting and running again keep, search, the whole value and the CSV
// export.

#include "tools/adosql/browser/BrowserModel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "support/TestServer.h"

namespace {

using adosql::BrowserModel;
using host::Usual;

class BrowserModelTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    raw_.reset(testsupport::rawConnectUtf8());
    ASSERT_TRUE(raw_);
    static int serial = 0;
    table_ = "adosql_model_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    run("DROP TABLE IF EXISTS " + table_);
    // Ids 1 to 60; the name of id 40 is far longer than any on the first page; every tenth
    // note is NULL, id 3's is the empty text, id 4's the text NULL.
    run("CREATE TABLE " + table_ +
        " (id INT PRIMARY KEY, name VARCHAR(200), note VARCHAR(20), price DECIMAL(8,2), seen DATETIME)"
        " CHARACTER SET utf8mb4");
    run("INSERT INTO " + table_ +
        " SELECT seq, CONCAT('n', LPAD(seq * 7 % 60, 2, '0')), IF(seq % 10 = 0, NULL, CONCAT('Note ', seq)),"
        " seq * 1.5, TIMESTAMP('2024-02-03 04:05:06') + INTERVAL seq MINUTE FROM seq_1_to_60");
    run("UPDATE " + table_ + " SET note = '' WHERE id = 3");
    run("UPDATE " + table_ + " SET note = 'NULL' WHERE id = 4");
    run("UPDATE " + table_ + " SET name = REPEAT('long name ', 10) WHERE id = 40");
    connection_ = open();
    folder_ = (std::filesystem::temp_directory_path() / ("adosql-model-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
  }

  void TearDown() override {
    if (raw_) {
      mysql_query(raw_.get(), ("DROP TABLE IF EXISTS " + table_ + ", " + table_ + "_log").c_str());
      mysql_query(raw_.get(), ("DROP PROCEDURE IF EXISTS " + table_ + "_p").c_str());
      mysql_query(raw_.get(), ("DROP FUNCTION IF EXISTS " + table_ + "_f").c_str());
      mysql_query(raw_.get(), ("DROP TABLE IF EXISTS " + table_ + "_types, " + table_ + "_copy").c_str());
    }
    raw_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    if (connection_) connection_->Close();
    ConnectionTest::TearDown();
  }

  void run(const std::string& sql) { ASSERT_EQ(mysql_query(raw_.get(), sql.c_str()), 0) << mysql_error(raw_.get()); }

  std::string scalar(const std::string& sql) { return testsupport::rawScalar(raw_.get(), sql); }

  std::unique_ptr<BrowserModel> browse(const std::string& sql, int pageSize = 10) {
    auto server = host::New<AdoServer>(Usual(sql), Usual(connection_), Usual(int32_t(3)));
    EXPECT_TRUE(server->Used()) << sql;
    auto model = std::make_unique<BrowserModel>(connection_, server);
    model->setPageSize(pageSize);
    return model;
  }

  // The page's values of a column, NULL as "<NULL>".
  static std::vector<std::string> columnOf(BrowserModel& model, std::size_t column) {
    std::vector<std::string> values;
    for (const BrowserModel::Row& row : model.page())
      values.push_back(row.cells[column].null ? "<NULL>" : row.cells[column].head);
    return values;
  }

  static void selectColumn(BrowserModel& model, std::size_t column) {
    while (model.column() > column) model.left();
    while (model.column() < column) model.right();
  }

  static std::vector<std::string> names(const BrowserModel& model) {
    std::vector<std::string> out;
    for (const auto& c : model.columns()) out.push_back(c.name);
    return out;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testsupport::RawConnection raw_;
  host::Ref<AdoConnection> connection_;
  std::string table_;
  std::string folder_;
};

TEST_F(BrowserModelTest, PageHoldsTheStoredTextAndTellsNullFromTextsThatLookLikeIt) {
  auto model = browse("SELECT id, note, price, seen FROM " + table_ + " WHERE id IN (1, 3, 4, 10) ORDER BY id");
  const std::vector<BrowserModel::Row>& page = model->page();
  ASSERT_EQ(page.size(), 4u);
  EXPECT_EQ(columnOf(*model, 1), (std::vector<std::string>{"Note 1", "", "NULL", "<NULL>"}));
  // The server's own text: the decimals as declared, the date-time whole.
  EXPECT_EQ(columnOf(*model, 2), (std::vector<std::string>{"1.50", "4.50", "6.00", "15.00"}));
  EXPECT_EQ(page[0].cells[3].head, "2024-02-03 04:06:06");
  EXPECT_FALSE(page[1].cells[1].null);  // the empty text is no NULL
  EXPECT_FALSE(page[2].cells[1].null);  // nor is the text NULL

  // The whole value of the current cell, and NULL as NULL.
  model->goToRow("3");
  model->right();
  auto value = model->currentValue();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->column, "note");
  EXPECT_EQ(value->recno, 3);
  EXPECT_FALSE(value->null);
  EXPECT_EQ(value->bytes, "NULL");
  model->move(1);
  value = model->currentValue();
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->null);
  EXPECT_EQ(value->bytes, "");
}

TEST_F(BrowserModelTest, LongBinaryAndHostileValuesArriveWholeAndExact) {
  run("CREATE TABLE " + table_ + "_log (id INT PRIMARY KEY, body LONGBLOB)");
  // A million bytes, control characters and an escape sequence, a zero byte, invalid UTF-8.
  run("INSERT INTO " + table_ + "_log VALUES (1, REPEAT('abcdefghij', 100000)),"
      " (2, CONCAT('a', CHAR(27), '[2J', CHAR(13), CHAR(10), 'b')), (3, CONCAT('x', CHAR(0), 'y')),"
      " (4, UNHEX('C328FF'))");
  auto model = browse("SELECT body FROM " + table_ + "_log ORDER BY id");
  const auto& page = model->page();
  ASSERT_EQ(page.size(), 4u);
  // The page holds only what a column can show of the long value.
  EXPECT_TRUE(page[0].cells[0].cut);
  EXPECT_LT(page[0].cells[0].head.size(), 2000u);
  EXPECT_EQ(page[2].cells[0].head, std::string("x\0y", 3));

  const auto valueAt = [&](const char* row) {
    model->goToRow(row);
    return model->currentValue()->bytes;
  };
  const std::string longValue = valueAt("1");
  ASSERT_EQ(longValue.size(), 1000000u);
  EXPECT_EQ(longValue.substr(999990), "abcdefghij");
  EXPECT_TRUE(BrowserModel::IsText(longValue));

  const std::string hostile = valueAt("2");
  EXPECT_EQ(hostile, "a\x1B[2J\r\nb");
  // As text: a line per line break, the escape and the carriage return written out.
  EXPECT_EQ(BrowserModel::TextLines(hostile), (std::vector<std::string>{"a\\x1B[2J\\r", "b"}));

  // A zero byte or invalid UTF-8 makes a value binary: shown as hex, byte for byte.
  EXPECT_FALSE(BrowserModel::IsText(valueAt("3")));
  EXPECT_FALSE(BrowserModel::IsText(valueAt("4")));
  EXPECT_EQ(BrowserModel::HexLines(valueAt("4")),
            (std::vector<std::string>{"00000000  c3 28 ff" + std::string(13 * 3 + 2, ' ') + " |.(.|"}));
  const std::vector<std::string> hex = BrowserModel::HexLines(std::string(20, 'A'));
  ASSERT_EQ(hex.size(), 2u);
  EXPECT_EQ(hex[0], "00000000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|");
  EXPECT_EQ(hex[1].substr(0, 22), "00000010  41 41 41 41 ");
}

TEST_F(BrowserModelTest, ColumnWidthsAreFixedFromTheFirstPageAndChangeOnlyWhenAsked) {
  auto model = browse("SELECT id, name, price FROM " + table_ + " ORDER BY id");
  model->page();
  const auto widths = [&] {
    std::vector<int> w;
    for (const auto& c : model->columns()) w.push_back(c.width);
    return w;
  };
  const std::vector<int> first = widths();
  // The caption and its sort mark fit; the names on the first page are 3 wide; a DECIMAL(8,2)
  // has room for its declared length.
  EXPECT_EQ(first[1], 6);  // "NAME" + 2
  EXPECT_GE(first[2], 7);  // "PRICE" + 2, and the longest price on any page, "90.00"
  // Row 40's long name comes into view: no column moves.
  model->goToRow("40");
  ASSERT_EQ(model->page().back().recno, 40);
  EXPECT_EQ(widths(), first);
  EXPECT_TRUE(model->page().back().cells[1].cut);
  // + and - on the current column only, never below one column.
  model->right();
  model->widen(5);
  EXPECT_EQ(model->columns()[1].width, first[1] + 5);
  model->widen(-100);
  EXPECT_EQ(model->columns()[1].width, 1);
  EXPECT_EQ(model->columns()[0].width, first[0]);
}

TEST_F(BrowserModelTest, RunAgainReadsChangedColumnsKeepsTheSortTheRowAndTheColumn) {
  auto model = browse("SELECT * FROM " + table_, 5);
  model->right();  // NAME
  model->sort();
  model->sort();  // descending
  ASSERT_EQ(model->sortColumn(), 1);
  ASSERT_TRUE(model->sortDescending());
  model->goToRow("7");
  EXPECT_EQ(model->page().front().recno, 3);
  EXPECT_EQ(model->page().front().cells[1].head, "n57");

  // A column appears before NAME, and NAME's values change: after r each value stands under
  // its own caption.
  run("ALTER TABLE " + table_ + " ADD COLUMN extra VARCHAR(5) DEFAULT 'x' AFTER id");
  run("UPDATE " + table_ + " SET name = CONCAT('m', SUBSTRING(name, 2))");
  model->runAgain();
  EXPECT_EQ(names(*model), (std::vector<std::string>{"id", "extra", "name", "note", "price", "seen"}));
  EXPECT_EQ(model->sortColumn(), 2);
  EXPECT_TRUE(model->sortDescending());
  EXPECT_EQ(model->columns()[model->column()].name, "name");
  EXPECT_EQ(model->row(), 7);
  const auto& page = model->page();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.front().recno, 3);
  // Row 7 of the names descending: row 40's long name, now "mong name ...", then m59 down.
  const auto value = model->currentValue();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->bytes, "m54");
  EXPECT_EQ(columnOf(*model, 1), (std::vector<std::string>{"x", "x", "x", "x", "x"}));
  EXPECT_EQ(model->message(), "Ran the statement again: 60 rows.");

  // Fewer rows now: the last one. The sorted column gone: the statement's order, said so.
  run("DELETE FROM " + table_ + " WHERE id > 4");
  run("ALTER TABLE " + table_ + " DROP COLUMN name");
  model->clearMessage();
  model->runAgain();
  EXPECT_EQ(model->row(), 4);
  EXPECT_EQ(model->sortColumn(), -1);
  EXPECT_NE(model->message().find("The sorted column name is gone"), std::string::npos) << model->message();
  EXPECT_EQ(names(*model), (std::vector<std::string>{"id", "extra", "note", "price", "seen"}));
}

// Sorting holds to the rows held, so a statement that changes data is sorted like any other; it
// is never run again.
TEST_F(BrowserModelTest, WhatIsNoQueryIsSortedButNeverRunAgain) {
  run("CREATE TABLE " + table_ + "_log (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  run("CREATE PROCEDURE " + table_ + "_p() BEGIN INSERT INTO " + table_ + "_log (v) VALUES (1); SELECT id FROM " +
      table_ + " WHERE id < 4; END");
  const std::string statements[] = {
      "CALL " + table_ + "_p()",
      "INSERT INTO " + table_ + "_log (v) VALUES (2), (3) RETURNING id, v",
  };
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    const std::string before = scalar("SELECT COUNT(*) FROM " + table_ + "_log");
    {
      auto model = browse(sql);
      const std::string ran = scalar("SELECT COUNT(*) FROM " + table_ + "_log");
      EXPECT_NE(ran, before);
      const std::size_t rows = model->page().size();
      const std::vector<std::string> ids = columnOf(*model, 0);
      model->sort();
      model->sort();  // descending
      EXPECT_EQ(model->message(), "");
      EXPECT_EQ(model->sortColumn(), 0);
      EXPECT_EQ(columnOf(*model, 0), std::vector<std::string>(ids.rbegin(), ids.rend()));
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table_ + "_log"), ran);
      EXPECT_FALSE(model->mayRunAgain());
      model->runAgain();
      EXPECT_NE(model->message().find("Only a query"), std::string::npos) << model->message();
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table_ + "_log"), ran);
      // The rows stay browsable.
      EXPECT_TRUE(model->hasResult());
      EXPECT_EQ(model->page().size(), rows);
    }
  }
}

TEST_F(BrowserModelTest, TellsQueriesFromOtherStatements) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT 1", true},
      {"  select 1", true},
      {"(SELECT 1) UNION (SELECT 2)", true},
      {"WITH t AS (SELECT 1) SELECT * FROM t", true},
      {"VALUES (1), (2)", true},
      {"TABLE t", true},
      {"/* why */ -- note\n# more\nSELECT 1", true},
      {"CALL p()", false},
      {"INSERT INTO t VALUES (1) RETURNING id", false},
      {"DELETE FROM t RETURNING id", false},
      {"SHOW TABLES", false},
      {"SELECTED", false},
      {"/*!SELECT*/ DELETE FROM t", false},
      {"/* unended SELECT", false},
      {"", false},
      // Comments as the server reads them: "--" before any control byte, "/*m!" a plain comment,
      // "/*M!" statement text.
      {"--\x7f note\nSELECT 1", true},
      {"--\tnote\nSELECT 1", true},
      {"/*m! DELETE FROM t */ SELECT 1", true},
      {"/*M! DELETE FROM t */ SELECT 1", false},
      {"/*!50700 DELETE FROM t */ SELECT 1", false},
      {"( SELECT 1 )", true},
      {"--x\nSELECT 1", false},
  };
  for (const auto& [sql, query] : cases) EXPECT_EQ(BrowserModel::IsQuery(sql), query) << sql;
}

TEST_F(BrowserModelTest, SearchesTheCurrentColumnBothWaysRoundTheEnd) {
  auto model = browse("SELECT id, note FROM " + table_ + " ORDER BY id");
  model->right();
  struct Step {
    const char* text;  // searched anew; null repeats
    bool forward;
    int32_t row;  // where the search leaves the model
    const char* message;
  };
  const Step steps[] = {
      {"note 5", true, 5, "Found \"note 5\" in note in row 5."},  // no capitals: any case
      {nullptr, true, 51, "in row 51."},                          // row 50's note is NULL
      {nullptr, true, 52, "in row 52."},
      {nullptr, false, 51, "in row 51."},
      {"Note 2", true, 2, "in row 2 (from the top again)."},
      {nullptr, true, 21, "in row 21."},
      {"NOTE 2", true, 21, "Not found: \"NOTE 2\" in note."},  // capitals: exactly
      {"Note 1", false, 19, "in row 19."},
      {"Note 59", true, 59, "in row 59."},
      {"Note 1", true, 1, "in row 1 (from the top again)."},
      {"Note 59", false, 59, "in row 59 (from the bottom again)."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text ? step.text : "again");
    model->clearMessage();
    if (step.text)
      model->search(step.text, step.forward, {});
    else
      model->searchAgain(step.forward, {});
    EXPECT_EQ(model->row(), step.row);
    EXPECT_NE(model->message().find(step.message), std::string::npos) << model->message();
  }
  // The NULL notes match nothing, not even the text NULL (row 4 holds that text).
  model->goToRow("5");
  model->search("NULL", true, {});
  EXPECT_EQ(model->row(), 4);
  // The column searched is the current one.
  model->left();
  model->search("59", true, {});
  EXPECT_EQ(model->row(), 59);
}

TEST_F(BrowserModelTest, ASearchOfALargeResultReportsProgressAndStops) {
  auto model = browse("SELECT seq AS n FROM seq_1_to_300000");
  model->goToRow("10");
  std::vector<int32_t> seen;
  const auto outcome = model->search("no such text", true, [&](int32_t done, int32_t total) {
    EXPECT_EQ(total, 300000);
    seen.push_back(done);
    return seen.size() < 3;
  });
  EXPECT_EQ(outcome, BrowserModel::Outcome::Stopped);
  EXPECT_EQ(seen, (std::vector<int32_t>{BrowserModel::kProgressRows, 2 * BrowserModel::kProgressRows,
                                        3 * BrowserModel::kProgressRows}));
  EXPECT_EQ(model->row(), 10);
  EXPECT_EQ(model->page().front().cells[0].head, "1");
  // Found far away, then the page follows.
  EXPECT_EQ(model->search("299999", true, {}), BrowserModel::Outcome::Done);
  EXPECT_EQ(model->row(), 299999);
  EXPECT_EQ(model->page().back().cells[0].head, "299999");
}

TEST_F(BrowserModelTest, JumpsToAColumnByTheBeginningOfItsName) {
  auto model = browse("SELECT id, name, note, `Notable` FROM (SELECT id, name, note, 1 AS Notable FROM " + table_ +
                      ") t");
  const std::pair<const char*, std::size_t> steps[] = {
      {"no", 2}, {"no", 3}, {"NO", 2}, {"n", 3}, {"i", 0}, {"name", 1}, {"zz", 1},
  };
  for (const auto& [prefix, column] : steps) {
    model->jumpToColumn(prefix);
    EXPECT_EQ(model->column(), column) << prefix;
  }
  EXPECT_EQ(model->message(), "No column begins with zz.");
}

TEST_F(BrowserModelTest, ExportsExactCsvToANewFileOnly) {
  run("CREATE TABLE " + table_ + "_log (id INT PRIMARY KEY, t VARCHAR(40), b BLOB)");
  run("INSERT INTO " + table_ + "_log VALUES (1, NULL, ''), (2, '', NULL), (3, 'a,b', 'say \"hi\"'),"
      " (4, CONCAT('x', CHAR(13), CHAR(10), 'y'), CONCAT('z', CHAR(0), 'z')), (5, ' lead', '=1+1')");
  auto model = browse("SELECT * FROM " + table_ + "_log ORDER BY id");
  model->goToRow("3");
  const std::string path = folder_ + "/out.csv";
  EXPECT_EQ(model->exportCsv(path, {}), BrowserModel::Outcome::Done);
  EXPECT_EQ(model->message(), "Exported 5 rows to " + path + ".");
  static constexpr char kExpected[] =
      "id,t,b\r\n"
      "1,,\"\"\r\n"
      "2,\"\",\r\n"
      "3,\"a,b\",\"say \"\"hi\"\"\"\r\n"
      "4,\"x\r\ny\",z\0z\r\n"
      "5, lead,=1+1\r\n";
  EXPECT_EQ(slurp(path), std::string(kExpected, sizeof kExpected - 1));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(model->row(), 3);  // the export leaves the position alone

  // No existing name is written to or through: the file, a link to it, a dangling link (which
  // would create a file elsewhere), a FIFO, a folder.
  const std::string victim = folder_ + "/victim";
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, folder_ + "/link");
  std::filesystem::create_symlink(folder_ + "/elsewhere", folder_ + "/dangling");
  ASSERT_EQ(::mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder_ + "/dir");
  for (const char* name : {"out.csv", "victim", "link", "dangling", "fifo", "dir"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(model->exportCsv(folder_ + "/" + name, {}), BrowserModel::Outcome::Failed);
    EXPECT_NE(model->message().find("exists already"), std::string::npos) << model->message();
  }
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/elsewhere"));
  EXPECT_EQ(model->exportCsv(folder_ + "/no/such/folder.csv", {}), BrowserModel::Outcome::Failed);
}

TEST_F(BrowserModelTest, AStoppedExportLeavesNoFile) {
  auto model = browse("SELECT seq AS n FROM seq_1_to_100000");
  const std::string path = folder_ + "/big.csv";
  EXPECT_EQ(model->exportCsv(path, [](int32_t done, int32_t) { return done < 3 * BrowserModel::kProgressRows; }),
            BrowserModel::Outcome::Stopped);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(model->exportCsv(path, {}), BrowserModel::Outcome::Done);
  const std::string csv = slurp(path);
  EXPECT_EQ(csv.substr(0, 8), "n\r\n1\r\n2\r");
  EXPECT_EQ(csv.substr(csv.size() - 10), "\r\n100000\r\n");
}

}  // namespace

namespace {

// Sorting holds to the rows the client has: a function with side effects in the statement runs
// once for the opening and once for each run again, never for a sort; every column sorts by its
// type, NULL first, and descending is the reverse with ties in the statement's order.
TEST_F(BrowserModelTest, SortsTheRowsHeldByEachColumnsTypeAndRunsNothing) {
  run("CREATE TABLE " + table_ + "_log (n INT AUTO_INCREMENT PRIMARY KEY)");
  run("CREATE FUNCTION " + table_ +
      "_f() RETURNS INT NOT DETERMINISTIC MODIFIES SQL DATA"
      " BEGIN INSERT INTO " + table_ + "_log VALUES (NULL); RETURN 1; END");
  run("CREATE TABLE " + table_ +
      "_types (id INT PRIMARY KEY, i INT, u BIGINT UNSIGNED, d DECIMAL(30,10), f DOUBLE, tm TIME(1),"
      " b BIT(12), t VARCHAR(60), bin VARBINARY(4), dt DATETIME(6)) CHARACTER SET utf8mb4");
  const std::string x40(40, 'x');
  run("INSERT INTO " + table_ + "_types VALUES"
      " (1, 10, 18446744073709551615, 10.0000000001, 1e30, '100:00:00', 4095, 'b', 0xFF,"
      "  '2024-01-01 00:00:00.000001'),"
      " (2, 9, 9, -10.25, -2.5, '-10:00:00', 5, 'B', 0x00, '2023-12-31 23:59:59.999999'),"
      " (3, -1, 10, 2.5, 25, '09:00:00', 256, '\u00E9', 0x80, '2024-01-01 00:00:00'),"
      " (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (5, 100, 0, -0.5, 3, '-01:00:00', 0, '" + x40 + "b', 0x7F, '1000-01-01 00:00:00'),"
      " (6, 9, 18446744073709551614, 2.50, 3, '00:00:00.5', 5, '" + x40 + "a', 0x0000,"
      "  '9999-12-31 23:59:59.999999')");
  const std::string logged = "SELECT COUNT(*) FROM " + table_ + "_log";
  auto model = browse("SELECT id, i, u, d, f, tm, b, t, bin, dt, " + table_ + "_f() AS logged FROM " +
                      table_ + "_types ORDER BY id");
  int runs = 0;
  model->setStatementHook([&](bool running) { runs += running ? 1 : 0; });
  EXPECT_EQ(scalar(logged), "6");
  // A BIT is shown as its number.
  EXPECT_EQ(columnOf(*model, 6), (std::vector<std::string>{"4095", "5", "256", "<NULL>", "0", "5"}));

  struct Case {
    std::size_t column;
    std::vector<std::string> ascending, descending;  // the ids in the order shown
    bool bytes;                                      // the status says the order is byte order
  };
  const Case cases[] = {
      {1, {"4", "3", "2", "6", "1", "5"}, {"5", "1", "2", "6", "3", "4"}, false},  // INT
      {2, {"4", "5", "2", "3", "6", "1"}, {"1", "6", "3", "2", "5", "4"}, false},  // BIGINT UNSIGNED
      {3, {"4", "2", "5", "3", "6", "1"}, {"1", "3", "6", "5", "2", "4"}, false},  // DECIMAL
      {4, {"4", "2", "5", "6", "3", "1"}, {"1", "3", "5", "6", "2", "4"}, false},  // DOUBLE
      {5, {"4", "2", "5", "6", "3", "1"}, {"1", "3", "6", "5", "2", "4"}, false},  // TIME
      {6, {"4", "5", "2", "6", "3", "1"}, {"1", "3", "2", "6", "5", "4"}, false},  // BIT
      {7, {"4", "2", "1", "6", "5", "3"}, {"3", "5", "6", "1", "2", "4"}, true},   // text
      {8, {"4", "2", "6", "5", "3", "1"}, {"1", "3", "5", "6", "2", "4"}, true},   // bytes
      {9, {"4", "5", "2", "3", "1", "6"}, {"6", "1", "3", "2", "5", "4"}, true},   // DATETIME(6)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(model->columns()[c.column].name);
    selectColumn(*model, c.column);
    model->goToRow("4");
    EXPECT_EQ(model->sort(), BrowserModel::Outcome::Done);
    EXPECT_EQ(model->sortColumn(), std::ptrdiff_t(c.column));
    EXPECT_FALSE(model->sortDescending());
    EXPECT_EQ(columnOf(*model, 0), c.ascending);
    EXPECT_EQ(model->row(), 1);
    EXPECT_EQ(model->sortsAsBytes(c.column), c.bytes);
    model->sort();
    EXPECT_TRUE(model->sortDescending());
    EXPECT_EQ(columnOf(*model, 0), c.descending);
    // The rows are numbered as shown, and every move, value and search follows that order.
    std::vector<int32_t> numbers;
    for (const auto& row : model->page()) numbers.push_back(row.recno);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    model->goToRow("2");
    selectColumn(*model, 0);
    EXPECT_EQ(model->currentValue()->bytes, c.descending[1]);
    EXPECT_EQ(model->currentValue()->recno, 2);
    model->move(1);
    EXPECT_EQ(model->currentValue()->bytes, c.descending[2]);
    model->search(c.descending[4], true, {});
    EXPECT_EQ(model->row(), 5);
    model->goBottom();
    EXPECT_EQ(model->currentValue()->bytes, c.descending[5]);
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(scalar(logged), "6");

  // Running again runs the statement once and sorts its new rows the same way.
  run("UPDATE " + table_ + "_types SET dt = '0001-01-01 00:00:00' WHERE id = 1");
  model->runAgain();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scalar(logged), "12");
  EXPECT_EQ(model->sortColumn(), 9);
  EXPECT_TRUE(model->sortDescending());
  EXPECT_EQ(columnOf(*model, 0), (std::vector<std::string>{"6", "3", "2", "5", "1", "4"}));
}

// A result without rows still has its columns, named as the server sent them, each as wide as
// its name.
TEST_F(BrowserModelTest, AResultWithoutRowsHasItsColumns) {
  auto model = browse("SELECT id AS MixedCase, note AS `a b`, price FROM " + table_ + " WHERE id < 0");
  EXPECT_TRUE(model->page().empty());
  EXPECT_EQ(names(*model), (std::vector<std::string>{"MixedCase", "a b", "price"}));
  for (const auto& c : model->columns()) EXPECT_GE(c.width, int(c.name.size())) << c.name;
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->sort(), BrowserModel::Outcome::Done);
}

// What the export writes is read back by a CSV reader, the server's own (LOAD DATA, with the
// fields as the export writes them: no escape character, an empty field for NULL), into a table
// of the same types: every value of every type arrives as stored.
TEST_F(BrowserModelTest, ExportLoadsBackIntoTheSameTypes) {
  const std::string columns =
      " (id INT PRIMARY KEY, b BIT(12), bl BLOB, dt DATETIME(6), j JSON, t VARCHAR(40), d DECIMAL(20,6),"
      " f DOUBLE, tm TIME) CHARACTER SET utf8mb4";
  run("CREATE TABLE " + table_ + "_types" + columns);
  run("CREATE TABLE " + table_ + "_copy" + columns);
  run("INSERT INTO " + table_ + "_types VALUES"
      " (1, 4095, CONCAT('a', CHAR(0), 'b\\\\n', CHAR(13), CHAR(10), '\"q\",', UNHEX('FF80')),"
      "  '2024-02-29 23:59:59.999999', '{\"k\": \"v,\\\\\"x\\\\\"\\\\n\"}', 'Москва \\\\N', -12.5, 1e-300,"
      "  '-838:59:59'),"
      " (2, 0, 'x', '1000-01-01 00:00:00', '[]', 'NULL', 0, -0.25, '00:00:00'),"
      " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (4, 1, UNHEX('00'), '2024-01-01 00:00:00.000001', 'null', ' lead, \"', 99999999999999.999999, 1e300,"
      "  '12:00:00')");
  auto model = browse("SELECT * FROM " + table_ + "_types ORDER BY id");
  const std::string path = folder_ + "/types.csv";
  ASSERT_EQ(model->exportCsv(path, {}), BrowserModel::Outcome::Done);

  auto loader = open("LOCAL_INFILE=1");
  ASSERT_TRUE(loader);
  // NULL is the empty field, which LOAD DATA reads as the empty text, as it reads "" (the empty
  // text's field): NULLIF makes it NULL. The text NULL comes back as text, for the export
  // quotes it (unquoted, LOAD DATA would read NULL).
  loader->Execute("LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE " + table_ +
                  "_copy CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"'"
                  " ESCAPED BY '' LINES TERMINATED BY '\\r\\n' IGNORE 1 LINES"
                  " (id, @b, @bl, @dt, @j, @t, @d, @f, @tm)"
                  " SET b = CAST(NULLIF(@b, '') AS UNSIGNED), bl = NULLIF(@bl, ''), dt = NULLIF(@dt, ''),"
                  " j = NULLIF(@j, ''), t = NULLIF(@t, ''), d = NULLIF(@d, ''), f = NULLIF(@f, ''),"
                  " tm = NULLIF(@tm, '')");
  ASSERT_EQ(loader->Errors()->Count(), 0)
      << BrowserModel::ErrorLine(loader->Errors()->Item(Usual(int32_t(0))));
  loader->Close();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table_ + "_copy"), "4");
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(o.id ORDER BY o.id) FROM " + table_ + "_types o JOIN " + table_ +
                   "_copy c ON o.id = c.id AND o.b <=> c.b AND o.bl <=> c.bl AND o.dt <=> c.dt AND"
                   " o.j <=> c.j AND o.t <=> c.t AND o.d <=> c.d AND o.f <=> c.f AND o.tm <=> c.tm"),
            "1,2,3,4");
  // The BIT is written as its number, as shown.
  const std::string csv = slurp(path);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "id,b,bl,dt,j,t,d,f,tm");
  EXPECT_NE(csv.find("\r\n1,4095,"), std::string::npos) << csv;
}

}  // namespace
