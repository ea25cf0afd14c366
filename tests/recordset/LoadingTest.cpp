// Taking a stored result over and turning the server's texts into host values: every column
// type, NULLs, the date-time modes, the field descriptions, and the loads that fail.

#include <mysql.h>

#include <atomic>
#include <functional>
#include <thread>

#include "recordset/RecordSetFixture.h"

using namespace host;

namespace {

// One column under test: its name, SQL type, the literal stored in row 1 and the DbStruct letter
// it must get. It also holds checks for the single-row read (FIELDGET) and the block read (Data),
// first of the value and then of NULL. An empty checkNull means the plain blank of the letter.
struct ColumnCase {
  const char* name;
  const char* definition;
  const char* value;  // SQL literal of the stored value
  char letter;
  std::function<void(const Usual& single, const Usual& block)> check;
  std::function<void(const Usual& single, const Usual& block)> checkNull;
};

// Each helper asserts the kind first, so the value is never read as the wrong kind.
void isLong(const Usual& u, int32_t v) {
  ASSERT_EQ(u.type(), UsualType::Long);
  EXPECT_EQ(u.asLong(), v);
}
// A length or decimals of -1 skips that check, for values whose display format is not fixed.
void isFloat(const Usual& u, double v, int length = -1, int decimals = -1) {
  ASSERT_EQ(u.type(), UsualType::Float);
  EXPECT_DOUBLE_EQ(u.asFloat(), v);
  if (length >= 0) {
    EXPECT_EQ(u.floatLength(), length);
  }
  if (decimals >= 0) {
    EXPECT_EQ(u.floatDecimals(), decimals);
  }
}
void isText(const Usual& u, std::string_view v) {
  ASSERT_EQ(u.type(), UsualType::String);
  EXPECT_EQ(u.asStringView(), v);
}
void isDate(const Usual& u, int y, int m, int d) {
  ASSERT_EQ(u.type(), UsualType::Date);
  EXPECT_EQ(u.asDate(), Date::fromYMD(y, m, d));
}
void isEmptyDate(const Usual& u) {
  ASSERT_EQ(u.type(), UsualType::Date);
  EXPECT_TRUE(u.asDate().isEmpty());
}
void isDateTime(const Usual& u, int y, int m, int d, std::string_view time) {
  ASSERT_EQ(u.type(), UsualType::Object);
  // A date-time arrives as an object, which must be an AdoDateTime for its date and time to be
  // compared.
  auto dt = dynamic_ref_cast<AdoDateTime>(u.asObject());
  ASSERT_TRUE(dt);
  EXPECT_EQ(dt->DateVal(), Date::fromYMD(y, m, d));
  EXPECT_EQ(dt->TimeString(), time);
}
// Wraps a one-value check so it runs on both reads.
auto both(std::function<void(const Usual&)> f) {
  return [f](const Usual& single, const Usual& block) {
    SCOPED_TRACE("single");
    f(single);
    // Both traces stay active, so a failure in the block read shows "single" and "block" together.
    SCOPED_TRACE("block");
    f(block);
  };
}

// Built once, as a function-local static, and shared by the table builder and the checks.
const std::vector<ColumnCase>& columnCases() {
  static const std::vector<ColumnCase> cases = {
      {"dec_s", "DECIMAL(10,2)", "-12.50", 'N',
       [](const Usual& s, const Usual& b) {
         isFloat(s, -12.5, 10, 2);  // the field's display format
         isFloat(b, -12.5);         // Val's own
       },
       [](const Usual& s, const Usual& b) {
         // A NULL DECIMAL reads as 0.0 with the 10,2 format when read alone, but as the LONG 0 in
         // a block.
         isFloat(s, 0.0, 10, 2);
         isLong(b, 0);
       }},
      {"dec_u", "DECIMAL(10,2) UNSIGNED", "12.50", 'N',
       [](const Usual& s, const Usual& b) {
         isFloat(s, 12.5, 10, 2);
         isFloat(b, 12.5);
       },
       [](const Usual& s, const Usual& b) {
         isFloat(s, 0.0, 10, 2);
         isLong(b, 0);
       }},
      {"t_tiny", "TINYINT", "-128", 'N', both([](const Usual& u) { isLong(u, -128); }),
       both([](const Usual& u) { isLong(u, 0); })},
      {"t_small", "SMALLINT UNSIGNED", "65535", 'N', both([](const Usual& u) { isLong(u, 65535); }), nullptr},
      {"t_medium", "MEDIUMINT", "-8388608", 'N', both([](const Usual& u) { isLong(u, -8388608); }), nullptr},
      {"t_int", "INT", "-2147483648", 'N', both([](const Usual& u) { isLong(u, INT32_MIN); }), nullptr},
      {"t_big", "BIGINT", "-9223372036854775808", 'N',
       both([](const Usual& u) {
         ASSERT_EQ(u.type(), UsualType::Int64);
         EXPECT_EQ(u.asInt64(), INT64_MIN);
       }),
       nullptr},
      {"t_ubig", "BIGINT UNSIGNED", "18446744073709551615", 'N',
       both([](const Usual& u) { isFloat(u, 18446744073709551615.0); }), nullptr},
      {"t_float", "FLOAT", "1.5", 'N', both([](const Usual& u) { isFloat(u, 1.5); }),
       [](const Usual& s, const Usual& b) {
         isFloat(s, 0.0);  // a FLOAT reports decimals: a zero float
         isLong(b, 0);
       }},
      {"t_double", "DOUBLE", "2.25", 'N',
       [](const Usual& s, const Usual& b) {
         isFloat(s, 2.25, 34, 31);  // reported 22 and 31: the length grows to decimals + 3
         isFloat(b, 2.25);
       },
       [](const Usual& s, const Usual& b) {
         isFloat(s, 0.0, 34, 31);
         isLong(b, 0);
       }},
      {"t_year", "YEAR", "2024", 'N', both([](const Usual& u) { isLong(u, 2024); }), nullptr},
      {"t_bit", "BIT(8)", "b'00110111'", 'N', both([](const Usual& u) { isLong(u, 55); }), nullptr},  // the byte's value, not the digit "7" it spells
      {"t_date", "DATE", "'2006-05-04'", 'D', both([](const Usual& u) { isDate(u, 2006, 5, 4); }),
       both(isEmptyDate)},
      {"t_zero_date", "DATE", "'0000-00-00'", 'D', both(isEmptyDate), nullptr},
      {"t_datetime", "DATETIME", "'2006-05-04 13:14:15'", 'O',
       both([](const Usual& u) { isDateTime(u, 2006, 5, 4, "13:14:15"); }), nullptr},
      {"t_timestamp", "TIMESTAMP NULL", "'2007-06-05 01:02:03'", 'O',
       both([](const Usual& u) { isDateTime(u, 2007, 6, 5, "01:02:03"); }), nullptr},
      {"t_time", "TIME", "'12:34:56'", 'C', both([](const Usual& u) { isText(u, "12:34:56"); }),
       both([](const Usual& u) { isText(u, ""); })},
      {"t_char", "CHAR(5)", "'ab'", 'C', both([](const Usual& u) { isText(u, "ab"); }), nullptr},
      {"t_varchar", "VARCHAR(40)", "'Grüße'", 'C', both([](const Usual& u) { isText(u, "Grüße"); }), nullptr},
      {"t_text", "TEXT", "'long text'", 'C', both([](const Usual& u) { isText(u, "long text"); }), nullptr},
      {"t_blob", "BLOB", "X'610062000063'", 'C',
       both([](const Usual& u) { isText(u, std::string_view("a\0b\0\0c", 6)); }), nullptr},
      {"t_enum", "ENUM('x','y')", "'y'", 'C', both([](const Usual& u) { isText(u, "y"); }), nullptr},
      {"t_set", "SET('a','b','c')", "'a,c'", 'C', both([](const Usual& u) { isText(u, "a,c"); }), nullptr},
  };
  return cases;
}

}  // namespace

// Builds one table whose row k=1 holds every literal and whose row k=2 is NULL in every column.
// Because k comes first, case i is field i+2.
TEST_F(RecordSetTest, EveryColumnTypeConvertsAndNullsGiveTheBlankOfTheirLetter) {
  std::string columns, values, nulls;
  for (const ColumnCase& c : columnCases()) {
    columns += std::string(columns.empty() ? "" : ", ") + c.name + " " + c.definition;
    values += std::string(values.empty() ? "" : ", ") + c.value;
    nulls += std::string(nulls.empty() ? "" : ", ") + "NULL";
  }
  run("SET SESSION sql_mode = ''");  // lets the zero date in
  makeTable("types", "k INT, " + columns, {"1, " + values, "2, " + nulls});
  // A non-default process date format is set first. Dates must still convert, and the format must
  // come out unchanged.
  SetDateFrmt("DD.MM.YYYY");
  auto rs = openRs("SELECT * FROM types ORDER BY k", 1);
  // The block is read before any moves, and then GoTop brings the cursor back for the single
  // reads.
  const Array block = rs->Data();
  ASSERT_EQ(block.size(), 2u);
  ASSERT_TRUE(rs->GoTop());
  const Array structure = rs->DbStruct();
  for (std::size_t i = 0; i < columnCases().size(); ++i) {
    const ColumnCase& c = columnCases()[i];
    SCOPED_TRACE(c.name);
    const int32_t field = int32_t(i + 2);
    // DbStruct is zero-based, and element 1 of each entry is the type letter.
    EXPECT_EQ(structure[std::size_t(field - 1)].asArray()[1].asString(), std::string(1, c.letter));
    rs->GoTo(1);
    c.check(rs->FIELDGET(field), block[0].asArray()[std::size_t(field - 1)]);
    rs->GoTo(2);
    // Row 2 holds the NULLs, read alone and from the block.
    const Usual single = rs->FIELDGET(field), blockNull = block[1].asArray()[std::size_t(field - 1)];
    if (c.checkNull) {
      c.checkNull(single, blockNull);
    } else if (c.letter == 'N') {
      isLong(single, 0);
      isLong(blockNull, 0);
    } else if (c.letter == 'C') {
      isText(single, "");
      isText(blockNull, "");
    } else if (c.letter == 'D') {
      isEmptyDate(single);
      isEmptyDate(blockNull);
    } else if (c.letter == 'O') {
      // A NULL date-time is the text "" read as a date-time: the empty date at midnight.
      for (const Usual& u : {single, blockNull}) {
        auto dt = dynamic_ref_cast<AdoDateTime>(u.asObject());
        ASSERT_TRUE(dt);
        EXPECT_TRUE(dt->DateVal().isEmpty());
        EXPECT_EQ(dt->TimeString(), "00:00:00");
      }
    }
  }
  EXPECT_EQ(GetDateFrmt(), "DD.MM.YYYY") << "conversions never touch the process-wide format";
}

// Each DbStruct entry has five elements: the upper-cased name, the letter, the length, the
// decimals and the name again. FieldSym and FieldPos must agree with it.
TEST_F(RecordSetTest, FieldDescriptions) {
  makeTable("described",
            "price DECIMAL(10,2), uprice DECIMAL(10,2) UNSIGNED, ratio DOUBLE, n INT, day DATE, at DATETIME, "
            "big LONGBLOB, label VARCHAR(7)");
  auto rs = openRs("SELECT * FROM described");
  struct Expected {
    const char* name;
    const char* letter;
    Usual length, decimals;
    enum_field_types type;
  };
  const Expected expected[] = {
      {"PRICE", "N", int32_t(10), int32_t(2), MYSQL_TYPE_NEWDECIMAL},
      {"UPRICE", "N", int32_t(10), int32_t(2), MYSQL_TYPE_NEWDECIMAL},
      {"RATIO", "N", int32_t(34), int32_t(31), MYSQL_TYPE_DOUBLE},
      {"N", "N", int32_t(11), int32_t(0), MYSQL_TYPE_LONG},
      {"DAY", "D", int32_t(8), int32_t(0), MYSQL_TYPE_DATE},
      {"AT", "O", int32_t(19), int32_t(0), MYSQL_TYPE_DATETIME},
      {"BIG", "C", 4294967295.0, int32_t(0), MYSQL_TYPE_BLOB},  // beyond a LONG: kept as a FLOAT
      {"LABEL", "C", int32_t(28), int32_t(0), MYSQL_TYPE_VAR_STRING},
  };
  const Array structure = rs->DbStruct();
  ASSERT_EQ(structure.size(), std::size(expected));
  for (std::size_t i = 0; i < structure.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    const Array entry = structure[i].asArray();
    ASSERT_EQ(entry.size(), 5u);
    EXPECT_EQ(entry[0].asString(), e.name);
    EXPECT_EQ(entry[1].asString(), e.letter);
    // The kind is compared before the value, so BIG's length must really be a FLOAT and not an
    // equal number of another kind.
    EXPECT_EQ(entry[2].type(), e.length.type());
    EXPECT_EQ(entry[2], e.length);
    EXPECT_EQ(entry[3], e.decimals);
    EXPECT_EQ(entry[4].asString(), e.name);
    EXPECT_EQ(rs->FieldSym(int32_t(i + 1)), Symbol(e.name));
    EXPECT_EQ(rs->FieldPos(Symbol(e.name)), int32_t(i + 1));
  }
  EXPECT_EQ(rs->FieldCount(), std::size(expected));
  // The table is empty, yet the result loads with its fields and no rows.
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->BoF() && rs->EoF());
  EXPECT_EQ(rs->State(), 1) << "a result with fields and no rows loads";
  EXPECT_EQ(errorOf(*rs), "");
}

// The connection's timestamp and date-time modes pick the letter of each column. ASDATE gives D
// and ASDATETIME gives O. ASSTRING and the unknown OTHER give C.
TEST_F(RecordSetTest, DateTimeModesChooseTheLetter) {
  makeTable("stamps", "ts TIMESTAMP NULL, dt DATETIME", {"'2006-05-04 13:14:15', '2001-02-03 04:05:06'"});
  struct Mode {
    const char* timeStamp;
    const char* dateTime;
    const char* tsLetter;
    const char* dtLetter;
  };
  for (const Mode& m : {Mode{"ASDATE", "ASSTRING", "D", "C"}, Mode{"ASSTRING", "ASDATE", "C", "D"},
                        Mode{"OTHER", "ASDATETIME", "C", "O"}}) {
    SCOPED_TRACE(m.timeStamp);
    conn->__ModeTimeStamp(Symbol(m.timeStamp));
    conn->__ModeDateTime(Symbol(m.dateTime));
    auto rs = openRs("SELECT ts, dt FROM stamps");
    const Array structure = rs->DbStruct();
    EXPECT_EQ(structure[0].asArray()[1].asString(), m.tsLetter);
    EXPECT_EQ(structure[1].asArray()[1].asString(), m.dtLetter);
    if (std::string(m.tsLetter) == "D") {
      // In D mode the length is 8 and both reads give a plain Date. The date-time column in C mode
      // keeps the server's whole text.
      EXPECT_EQ(structure[0].asArray()[2], Usual(int32_t(8)));
      isDate(rs->FIELDGET(1), 2006, 5, 4);
      isText(rs->FIELDGET(2), "2001-02-03 04:05:06");
      isDate(rs->Data()[0].asArray()[0], 2006, 5, 4);
    }
  }
}

// Results taken over by hand, with counts that do not match them.
TEST_F(RecordSetTest, CountsThatDoNotMatchTheResult) {
  makeRows("t", 3);
  auto query = [&] {
    // __Query answers an array whose first element is the result pointer that __UseData then takes
    // over.
    Array q = conn->__Query(rowsSql("t"));
    EXPECT_TRUE(q[0].asPtr());
    return q[0].asPtr();
  };

  auto rs = New<AdoRecordSet>();
  rs->Source("kept");
  // Three fields claimed for a result of two: the load fails with the field-count error. The
  // recordset closes as Close would, freeing the result and emptying Source.
  EXPECT_FALSE(rs->__UseData(query(), 3, 3)) << "three fields asked of a result of two";
  EXPECT_EQ(errorOf(*rs), "Ошибка программиста: неверно определено число полей.");
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(rs->ResultHandle(), nullptr) << "the result is freed with the failed load";
  EXPECT_EQ(rs->FieldCount(), 0u);
  EXPECT_EQ(rs->Source(), "") << "closed as by Close";

  rs->Source("kept");
  // Five rows claimed for a result of three still loads, because only the first row must be there.
  EXPECT_TRUE(rs->__UseData(query(), 2, 5)) << "the first row is there";
  EXPECT_EQ(errorOf(*rs), "");
  EXPECT_EQ(rs->Source(), "kept") << "a load keeps the text set before it";
  EXPECT_EQ(rs->RecordCount(), 5);
  // Field numbers outside the result read nothing (rather than outside the row).
  EXPECT_EQ(rs->__Data(1, 2, Array{Usual(int32_t(1)), Usual(int32_t(3))}).size(), 0u);
  // Field 0 also lies outside the result, so it reads nothing too.
  EXPECT_EQ(rs->__Data(1, 2, Array{Usual(int32_t(0))}).size(), 0u);
  EXPECT_EQ(rs->RecNo(), 1);
  EXPECT_EQ(rs->RowBuffer().size(), 2u) << "the current row is left as it was";
  rs->__SetActiveConnectionObject(conn);
  // Cursor type 0 refuses seeks: step through and fall off the real end.
  EXPECT_TRUE(rs->Skip(1));
  EXPECT_TRUE(rs->Skip(1));
  // Row 4 does not exist. Skip fails with the row-count error, empties the row buffer and still
  // moves RecNo to 4.
  EXPECT_FALSE(rs->Skip(1)) << "row 4 does not exist";
  EXPECT_EQ(errorOf(*rs), "Ошибка программиста: неверно определено число строк.");
  EXPECT_EQ(rs->RowBuffer().size(), 0u);
  EXPECT_EQ(rs->RecNo(), 4);

  // The same over-count is loaded again. Data then tries all five claimed rows and stops at the
  // missing fourth.
  EXPECT_TRUE(rs->__UseData(query(), 2, 5));
  EXPECT_EQ(rs->Data().size(), 0u) << "a block that runs past the real rows";
  EXPECT_EQ(errorOf(*rs), "Ошибка программиста: неверно определено число строк.");
  EXPECT_EQ(rs->RecNo(), 4) << "left where the reading stopped";

  // The first row itself missing: the load fails and lets the result go.
  MYSQL_RES* empty = static_cast<MYSQL_RES*>(conn->__Query("SELECT id, name FROM t WHERE id < 0")[0].asPtr());
  ASSERT_TRUE(empty);
  // With zero real rows even the first row is missing, so the load fails and frees the result.
  EXPECT_FALSE(rs->__UseData(empty, 2, 2));
  EXPECT_EQ(errorOf(*rs), "Ошибка программиста: неверно определено число строк.");
  EXPECT_EQ(rs->State(), 0);
  EXPECT_EQ(rs->ResultHandle(), nullptr);

  // Counts of no rows, and a null result: nothing to take over, no error.
  EXPECT_TRUE(rs->__UseData(query(), 2, 0));
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->EoF());
  EXPECT_TRUE(IVarGet(Usual(rs), "STATE") == Usual(int32_t(1)));
  // 2^33 sent as an Int64 through Send also loads with no rows counted.
  EXPECT_TRUE(Send(Usual(rs), "__USEDATA", {Usual(query()), Usual(int32_t(2)), Usual(int64_t(1) << 33)}).asLogic());
  EXPECT_EQ(rs->RecordCount(), 0) << "a count beyond 32 bits counts no rows";
  EXPECT_FALSE(rs->__UseData(query(), 0, 3)) << "no fields: the result is freed at once (the leak check watches)";
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  // A null result fails without recording any error.
  EXPECT_FALSE(rs->__UseData(nullptr, 2, 3));
  EXPECT_EQ(errorOf(*rs), "");
  EXPECT_EQ(rs->State(), 0);
}

// Every stored result is freed exactly once, whichever way the recordset lets it go; the
// sanitizers' leak and double-free checks watch this test program.
TEST_F(RecordSetTest, EveryResultIsFreedOnceWhicheverWayItGoes) {
  makeRows("t", 4);
  // Covers each way a result goes: Open over an open recordset, a reload through __UseData,
  // Destroy twice, the end of the object's life, and Close twice.
  auto rs = openRs(rowsSql("t"), 1);
  rs->Open(Usual(rowsSql("t")), Usual(conn));  // closes
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  rs->Open(Usual(rowsSql("t")), Usual(conn));
  ASSERT_TRUE(rs->ResultHandle());
  ASSERT_TRUE(rs->__UseData(conn->__Query(rowsSql("t"))[0].asPtr(), 2, 4));  // reload frees the first
  rs->Destroy();
  EXPECT_EQ(rs->ResultHandle(), nullptr);
  rs->Destroy();  // again: nothing left to free
  {
    auto dropped = openRs(rowsSql("t"), 1);
    dropped->GoBottom();
  }  // the end of life frees it
  auto closed = openRs(rowsSql("t"));
  closed->Close();
  closed->Close();
  EXPECT_EQ(closed->ResultHandle(), nullptr);
}

// Four threads each open their own connection and recordset and read a DATE and a TIMESTAMP fifty
// times. Meanwhile the main thread keeps switching the process date format, and wrong counts every
// value read wrongly.
TEST_F(RecordSetTest, ConvertingOnManyThreadsAtOnceLeavesEachDateAlone) {
  SetDateFrmt("MM/DD/YYYY");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  const std::string cs = connectionString();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      auto c = New<AdoConnection>();
      c->Open(Usual(cs));
      auto rs = New<AdoRecordSet>();
      for (int i = 0; i < 50; ++i) {
        // Cursor type 1 is passed each time, and the recordset is closed again after each read.
        rs->Open(Usual("SELECT DATE'2006-05-04', TIMESTAMP'2001-02-03 04:05:06'"), Usual(c), Usual(int32_t(1)));
        if (rs->FIELDGET(1).asDate() != Date::fromYMD(2006, 5, 4)) ++wrong;
        auto dt = dynamic_ref_cast<AdoDateTime>(rs->FIELDGET(2).asObject());
        if (!dt || dt->DateVal() != Date::fromYMD(2001, 2, 3)) ++wrong;
        rs->Close();
      }
      c->Close();
    });
  }
  // 200 switches alternate between the two formats while the threads convert.
  for (int i = 0; i < 200; ++i) SetDateFrmt(i % 2 ? "MM/DD/YYYY" : "DD.MM.YYYY");
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
