// Reading fields: the field number by number, symbol or name, values of the current row, field
// specifications, the structure, and the block reads.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recordset/RecordSetFixture.h"

using namespace host;

TEST_F(RecordSetTest, FieldPosTakesNumbersSymbolsAndNames) {
  // A single row of three columns. Positions are 1-based, and 0 means no such field.
  makeTable("p", "id INT, name VARCHAR(10), price DECIMAL(10,2)", {"1, 'a', 12.50"});
  auto rs = openRs("SELECT id, name, price FROM p");
  const std::size_t symbolsBefore = Symbol::LiveCount();
  struct Case {
    Usual field;
    int32_t pos;
  };
  // Numbers outside 1..3 answer 0, and a float is truncated (2.9 gives 2). Names and symbols match
  // in any case, and a logic value, NIL and a date answer 0.
  const Case cases[] = {
      {Usual(int32_t(0)), 0},      {Usual(int32_t(-1)), 0},         {Usual(int32_t(3)), 3},
      {Usual(int32_t(4)), 0},      {Usual(2.9), 2},                 {Usual(int64_t(1)), 1},
      {Usual(Symbol("PRICE")), 3}, {Usual("name"), 2},              {Usual("NAME"), 2},
      {Usual("no_such_field_x"), 0}, {Usual(true), 0},              {Usual(), 0},
      {Usual(Date::fromYMD(2000, 1, 1)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AsString(c.field));
    EXPECT_EQ(rs->FieldPos(c.field), c.pos);
    // The same answers through Send, as a program calling the method by name gets them.
    EXPECT_EQ(Send(Usual(rs), "FIELDPOS", {c.field}), Usual(c.pos));
  }
  EXPECT_EQ(Symbol::LiveCount(), symbolsBefore) << "a name that names no field leaves no symbol behind";
  EXPECT_TRUE(rs->FIELDGET("no_such_field_x").isNil());
  // An unknown name gives the empty symbol, and a number past the last field gives a null
  // FieldSpec.
  EXPECT_EQ(rs->FieldSym("nothing"), Symbol());
  EXPECT_FALSE(rs->FieldSpec(int32_t(9)));
}

TEST_F(RecordSetTest, ValuesOfTheCurrentRowAndBlanksAfterTheLast) {
  makeTable("v", "name VARCHAR(10), price DECIMAL(10,2), qty INT, day DATE, at DATETIME",
            {"'pen', 12.50, 3, '2006-05-04', '2006-05-04 13:14:15'"});
  auto rs = openRs("SELECT * FROM v");
  EXPECT_EQ(rs->FIELDGET("NAME").asString(), "pen");
  EXPECT_EQ(rs->FIELDGET(Symbol("QTY")), Usual(int32_t(3)));
  // A DECIMAL(10,2) value carries the column's length, 10.
  EXPECT_EQ(Send(Usual(rs), "FIELDGET", {Usual("price")}).floatLength(), 10);
  // Skip past the only row answers false and leaves the recordset at EoF. There, FIELDGET gives
  // each column's blank rather than NIL.
  EXPECT_FALSE(rs->Skip(1));
  ASSERT_TRUE(rs->EoF());
  const Usual name = rs->FIELDGET(1), price = rs->FIELDGET(2), qty = rs->FIELDGET(3), day = rs->FIELDGET(4),
              at = rs->FIELDGET(5);
  // The blanks are empty text, a float 0 that keeps length 10 and 2 decimals, integer 0, and an
  // empty date. A DATETIME reads as an Object whose reference is null.
  EXPECT_EQ(name, Usual(""));
  EXPECT_EQ(price.type(), UsualType::Float);
  EXPECT_EQ(price.asFloat(), 0.0);
  EXPECT_EQ(price.floatLength(), 10);
  EXPECT_EQ(price.floatDecimals(), 2);
  EXPECT_EQ(qty, Usual(int32_t(0)));
  EXPECT_TRUE(day.asDate().isEmpty());
  EXPECT_EQ(at.type(), UsualType::Object);
  EXPECT_FALSE(at.asObject());
}

TEST_F(RecordSetTest, FieldSpecIsMadeOnceAndDbStructIsACopy) {
  makeTable("s", "price DECIMAL(10,2), name VARCHAR(10)");
  auto rs = openRs("SELECT price, name FROM s");
  // By name and by number the answer is the same object, made once per field and kept.
  Ref<FieldSpec> first = rs->FieldSpec("PRICE");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), rs->FieldSpec(int32_t(1)).get());
  // The ValType letters match DbStruct's kinds: N for DECIMAL, C for VARCHAR.
  EXPECT_EQ(first->ValType(), Usual("N"));
  EXPECT_EQ(first->Length(), Usual(int32_t(10)));
  EXPECT_EQ(first->Decimals(), Usual(int32_t(2)));
  // Read through IVarGet on a FIELDSPEC got by name.
  EXPECT_EQ(IVarGet(Send(Usual(rs), "FIELDSPEC", {Usual("name")}), "VALTYPE"), Usual("C"));

  // DbStruct answers a new array on each call. Changing an element or a whole row of the copy
  // leaves the next call's answer untouched.
  Array copy = rs->DbStruct();
  copy[0].asArray()[0] = Usual("CHANGED");
  copy[1] = Usual();
  const Array again = rs->DbStruct();
  EXPECT_EQ(again[0].asArray()[0], Usual("PRICE"));
  EXPECT_EQ(again[1].asArray()[0], Usual("NAME"));
}

// Loads share the symbols of earlier loads whose names are the same, in the same order, and
// only those: each result is read by its own names and its own fields.
TEST_F(RecordSetTest, EachLoadReadsItsOwnNames) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    std::string letters;
  };
  // The rows cover the same names in the same order, other orders, a shorter list and a longer
  // one. ab,cd and abc,d run together to the same letters yet must each read as their own names,
  // and the non-ASCII names keep their case.
  const Case cases[] = {
      {"SELECT 1 AS a, 'x' AS b", {"A", "B"}, "NC"},
      {"SELECT 'x' AS A, 1 AS b", {"A", "B"}, "CN"},
      {"SELECT 'x' AS b, 1 AS a", {"B", "A"}, "CN"},
      {"SELECT 1 AS a", {"A"}, "N"},
      {"SELECT 1 AS a, 'x' AS b, DATE '2024-01-02' AS c", {"A", "B", "C"}, "NCD"},
      {"SELECT 1 AS ab, 2 AS cd", {"AB", "CD"}, "NN"},
      {"SELECT 1 AS abc, 2 AS d", {"ABC", "D"}, "NN"},
      {"SELECT 1 AS `é`, 2 AS `É`", {"é", "É"}, "NN"},  // only ASCII letters are upper-cased
  };
  auto rs = New<AdoRecordSet>();
  // Two passes, so the second meets every name list already seen and reuse from earlier loads is
  // exercised.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.sql);
      // One recordset object is reopened for each query.
      rs->Open(Usual(k.sql), Usual(conn));
      ASSERT_EQ(rs->State(), 1) << lastError(*conn);
      const Array structure = rs->DbStruct();
      ASSERT_EQ(structure.size(), k.names.size());
      for (std::size_t i = 0; i < k.names.size(); ++i) {
        const int32_t n = int32_t(i + 1);
        EXPECT_EQ(rs->FieldSym(n), Symbol(k.names[i]));
        EXPECT_EQ(rs->FieldPos(Usual(k.names[i])), n);
        EXPECT_EQ(rs->FieldPos(Usual(Symbol(k.names[i]))), n);
        EXPECT_EQ(structure[i].asArray()[0], Usual(k.names[i]));
        // Each DbStruct row holds the name at index 0, the type letter at 1, and the name again at
        // 4.
        EXPECT_EQ(structure[i].asArray()[1], Usual(std::string(1, k.letters[i])));
        EXPECT_EQ(structure[i].asArray()[4], Usual(k.names[i]));
        EXPECT_EQ(rs->FieldSpec(n)->ValType(), Usual(std::string(1, k.letters[i])));
      }
      // Only the three-column query has a C. The others answer 0, so no name lingers from an
      // earlier load.
      EXPECT_EQ(rs->FieldPos(Usual("C")), k.names.size() == 3 ? 3 : 0);
      rs->Close();
    }
  }
}

// Column names come from outside: a stream of new ones keeps no more symbols alive than a few
// recent loads hold.
TEST_F(RecordSetTest, NewColumnNamesDoNotGrowTheSymbols) {
  auto rs = New<AdoRecordSet>();
  auto load = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string n = std::to_string(i);
      rs->Open(Usual("SELECT 1 AS first" + n + ", 2 AS second" + n), Usual(conn));
      ASSERT_EQ(rs->State(), 1) << lastError(*conn);
      rs->Close();
    }
  };
  // The first 100 loads settle what recent loads keep alive; the count after them is the baseline.
  load(0, 100);
  const std::size_t symbols = Symbol::LiveCount();
  // A thousand more loads, each with two names not seen before, must leave the live symbol count
  // unchanged.
  load(100, 1100);
  EXPECT_EQ(Symbol::LiveCount(), symbols);
}

// A recordset whose FieldPos knows one more name: FIELDGET, FieldSym, FieldSpec and GetRows reach
// it, as an application's subclass expects.
class AliasedRecordSet : public AdoRecordSet {
 public:
  // Registers, under the subclass's class, a FIELDPOS that maps the text alias to position 2 and
  // passes every other field to the base. asked counts the calls.
  static const ClassInfo& Class() {
    static const ClassInfo& info =
        ClassBuilder<AliasedRecordSet>("ALIASEDRECORDSET", &AdoRecordSet::Class())
            .method("FIELDPOS", [](AliasedRecordSet& r, const Usual& field) {
              ++r.asked;
              // Only the exact lower-case text matches here, unlike the base lookup.
              if (field.isString() && field.asString() == "alias") return int32_t(2);
              return r.AdoRecordSet::FieldPos(field);
            })
            .build();
    return info;
  }
  // Returning Class() is what lets calls by name find the subclass's FIELDPOS.
  const ClassInfo& classInfo() const override { return Class(); }
  int asked = 0;
};

TEST_F(RecordSetTest, FieldReadsAskAFieldPosRegisteredBelow) {
  makeRows("t", 3);
  auto rs = New<AliasedRecordSet>();
  rs->Open(Usual(rowsSql("t")), Usual(conn), Usual(int32_t(1)));
  ASSERT_EQ(rs->State(), 1);
  // alias reaches column 2, NAME, of the first row.
  EXPECT_EQ(rs->FIELDGET("alias"), Usual("row1"));
  EXPECT_EQ(rs->FieldSym("alias"), Symbol("NAME"));
  EXPECT_EQ(rs->FieldSpec("alias")->ValType(), Usual("C"));
  // GetRows resolves each name of its field list through the registered FIELDPOS too.
  EXPECT_EQ(idsOf(rs->GetRows({}, {}, Usual(Array{Usual("ID"), Usual("alias")}))), range(1, 3));
  // Five calls in all: one each for FIELDGET, FieldSym and FieldSpec, plus two for the names in
  // the GetRows list.
  EXPECT_EQ(rs->asked, 5);
  // A plain recordset does not know the name.
  auto plain = openRs(rowsSql("t"));
  EXPECT_TRUE(plain->FIELDGET("alias").isNil());
}

namespace {
// Overrides in C++ only, under the class it inherits: a read by number and a move must still
// reach them, though nothing registered below the recordset's class says so.
class ShiftedRecordSet : public AdoRecordSet {
 public:
  int32_t FieldPos(const Usual& field) override {
    ++asked;
    // Field number 1 answers 2; every other field goes to the base.
    return field.type() == UsualType::Long && field.asLong() == 1 ? 2 : AdoRecordSet::FieldPos(field);
  }
  // Records each notification code, then lets the base handle it.
  bool Notify(const Usual& code, const Usual& description) override {
    heard.push_back(code.asLong());
    return AdoRecordSet::Notify(code, description);
  }
  int asked = 0;
  std::vector<int32_t> heard;
};
}  // namespace

TEST_F(RecordSetTest, ReadsByNumberAndMovesReachOverridesMadeInCppOnly) {
  makeRows("t", 2);
  auto rs = New<ShiftedRecordSet>();
  rs->Open(Usual(rowsSql("t")), Usual(conn), Usual(int32_t(1)));
  ASSERT_EQ(rs->State(), 1);
  for (int pass = 0; pass < 2; ++pass) {  // the second after the recordset has learnt its class
    // Number 1 is sent to 2 by the override, so both reads give the NAME of the first row.
    EXPECT_EQ(rs->FIELDGET(Usual(int32_t(1))), Usual("row1")) << pass;
    EXPECT_EQ(rs->FIELDGET(Usual(int32_t(2))), Usual("row1")) << pass;
  }
  // Four reads make four calls: every read by number goes through the override, on both passes.
  EXPECT_EQ(rs->asked, 4);
  rs->heard.clear();
  EXPECT_TRUE(rs->Skip());
  // A move notifies before and after, in that order, through the override.
  EXPECT_EQ(rs->heard, (std::vector<int32_t>{AdoRecordSet::kNotifyBeforeMove, AdoRecordSet::kNotifyMoved}));
  // After the move, number 1 still maps to NAME, now of the second row.
  EXPECT_EQ(rs->FIELDGET(Usual(int32_t(1))), Usual("row2"));
}

TEST_F(RecordSetTest, GetRowsRules) {
  makeRows("t", 10);
  struct Case {
    const char* what;
    int32_t cursorType;
    int32_t goTo;  // the row to stand on first (0: stay on row 1)
    Usual count, start, fields;
    std::vector<int32_t> ids;  // {-1}: NIL
  };
  const Usual nil;
  // The table has ids 1 to 10. Counts of 10 or more read all ten rows, while 5, 0, -2 and the text
  // "3" answer NIL. A single name or an empty list means all fields, while an unknown name or a
  // logic value answers NIL.
  const Case cases[] = {
      {"defaults, free cursor", 1, 0, nil, nil, nil, range(1, 10)},
      {"defaults, forward-only", 0, 0, nil, nil, nil, range(1, 10)},
      {"5 of the 10 that remain", 1, 0, Usual(int32_t(5)), nil, nil, {-1}},
      {"exactly the 10 that remain", 1, 0, Usual(int32_t(10)), nil, nil, range(1, 10)},
      {"one more than remain", 1, 0, Usual(int32_t(11)), nil, nil, range(1, 10)},
      {"50", 1, 0, Usual(int32_t(50)), nil, nil, range(1, 10)},
      {"count 0", 1, 0, Usual(int32_t(0)), nil, nil, {-1}},
      {"count -2", 1, 0, Usual(int32_t(-2)), nil, nil, {-1}},
      {"count as text", 1, 0, Usual("3"), nil, nil, {-1}},
      {"from row 4", 1, 4, nil, nil, nil, range(4, 10)},
      {"start 1 from row 4", 1, 4, nil, Usual(int32_t(1)), nil, range(1, 10)},
      {"start 2, free", 1, 0, nil, Usual(int32_t(2)), nil, {10}},
      {"start 2, forward-only", 0, 0, nil, Usual(int32_t(2)), nil, {-1}},
      {"start 3", 1, 0, nil, Usual(int32_t(3)), nil, {-1}},
      {"start 1, forward-only on row 1", 0, 0, nil, Usual(int32_t(1)), nil, range(1, 10)},
      {"field list NAME, ID", 1, 9, nil, nil, Usual(Array{Usual("NAME"), Usual("ID")}), {}},
      {"a name that is not there", 1, 0, nil, nil, Usual(Array{Usual("ID"), Usual("NOPE")}), {-1}},
      {"a single name: all fields", 1, 0, nil, nil, Usual("NAME"), range(1, 10)},
      {"an empty list: all fields", 1, 0, nil, nil, Usual(Array()), range(1, 10)},
      {"a logic value as list", 1, 0, nil, nil, Usual(true), {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh recordset per case, because every read that answers rows leaves the cursor past the
    // last row.
    auto rs = openRs(rowsSql("t"), Usual(c.cursorType));
    if (c.goTo) {
      ASSERT_TRUE(rs->GoTo(Usual(c.goTo)));
    }
    const Usual rows = rs->GetRows(c.count, c.start, c.fields);
    // The field-list case is checked by shape. Read from row 9, it has two rows in the order NAME,
    // ID: [0][0] is row9 and [1][1] is id 10.
    if (std::string(c.what) == "field list NAME, ID") {
      ASSERT_EQ(rows.asArray().size(), 2u);
      EXPECT_EQ(rows.asArray()[0].asArray()[0], Usual("row9"));
      EXPECT_EQ(rows.asArray()[1].asArray()[1], Usual(int32_t(10)));
    } else {
      EXPECT_EQ(idsOf(rows), c.ids);
    }
    // Whenever rows come back, the read has gone to the end: EoF, RecNo 11 (one past the 10 rows),
    // an emptied row buffer, and NIL from a further GetRows.
    if (!rows.isNil()) {
      EXPECT_TRUE(rs->EoF());
      EXPECT_FALSE(rs->BoF());
      EXPECT_EQ(rs->RecNo(), 11);
      EXPECT_EQ(rs->RowBuffer().size(), 0u);
      EXPECT_TRUE(rs->GetRows().isNil()) << "nothing after the last row";
    }
  }
}

TEST_F(RecordSetTest, DataOfEveryRow) {
  makeRows("t", 3);
  auto rs = openRs(rowsSql("t"));
  // Every row, each holding id and name.
  const Array data = rs->Data();
  EXPECT_EQ(idsOf(Usual(data)), range(1, 3));
  EXPECT_EQ(data[0].asArray().size(), 2u);
  EXPECT_TRUE(rs->EoF());
  EXPECT_EQ(IVarGet(Usual(rs), "DATA").asArray().size(), 3u) << "Data looks at neither EoF nor the cursor";
  auto empty = openRs("SELECT id, name FROM t WHERE id > 99");
  EXPECT_EQ(empty->Data().size(), 0u);
  // A recordset that was never opened: Data is empty and GetRows is NIL.
  auto closed = New<AdoRecordSet>();
  EXPECT_EQ(closed->Data().size(), 0u);
  EXPECT_TRUE(closed->GetRows().isNil());
}

// A BIT value comes from the server as its bytes: it reads as the number they make, big-endian,
// in single reads and block reads alike, in the kind an integer of that size reads as.
TEST_F(RecordSetTest, BitValuesReadAsTheNumbersTheirBytesMake) {
  // Row 1 sets the top and bottom bits of each width. Row 2 holds zeros and the largest signed
  // 64-bit pattern, and row 3 holds NULLs.
  makeTable("b", "id INT, one BIT(1), eight BIT(8), wide BIT(40), full BIT(64)",
            {"1, b'1', b'10000001', b'1000000000000000000000000000000000000001', "
             "b'1111111111111111111111111111111111111111111111111111111111111111'",
             "2, b'0', b'0', b'0', b'0111111111111111111111111111111111111111111111111111111111111111'",
             "3, NULL, NULL, NULL, NULL"});
  auto rs = openRs("SELECT one, eight, wide, full FROM b ORDER BY id", 1);
  // Worked values: b'10000001' is 128+1=129, and BIT(40) with its end bits set is
  // 2^39+1=549755813889 as an Int64. The narrow widths read as Long.
  const char* expected[3][4] = {
      // 64 ones do not fit an INT64: a FLOAT, the nearest one, as the digits of a BIGINT UNSIGNED
      // of that value read.
      {"1", "129", "549755813889i64", "F18446744073709551616(20,0)"},
      {"0", "0", "0", "9223372036854775807i64"},
      {"0", "0", "0", "0"},  // NULL: the blank of a number
  };
  // show renders both the value and its kind, so a right number of the wrong kind still fails.
  auto show = [](const Usual& v) {
    switch (v.type()) {
      case UsualType::Long:
        return std::to_string(v.asLong());
      case UsualType::Int64:
        return std::to_string(v.asInt64()) + "i64";
      case UsualType::Float: {
        char text[64];
        std::snprintf(text, sizeof text, "F%.0f(%d,%d)", v.asFloat(), v.floatLength(), v.floatDecimals());
        return std::string(text);
      }
      default:
        return "kind " + std::to_string(int(v.type()));
    }
  };
  // Ties the FLOAT form expected for 64 ones to what Val makes of the same digits.
  ASSERT_EQ(show(Val("18446744073709551615")), expected[0][3]);
  for (int row = 0; row < 3; ++row) {
    for (int field = 0; field < 4; ++field) {
      SCOPED_TRACE(std::to_string(row + 1) + "/" + std::to_string(field + 1));
      EXPECT_EQ(show(rs->FIELDGET(field + 1)), expected[row][field]);
    }
    rs->Skip(1);
  }
  // Data reads from the first row, wherever the loop left the cursor.
  const Array rows = rs->Data();
  ASSERT_EQ(rows.size(), 3u);
  for (int row = 0; row < 2; ++row)
    for (int field = 0; field < 4; ++field)
      EXPECT_EQ(show(rows[std::size_t(row)].asArray()[std::size_t(field)]), expected[row][field]) << "block read";
}

// The columns as the server describes them: names as sent (DbStruct's are upper case), the MySQL
// type number, and whether values are bytes.
TEST_F(RecordSetTest, ColumnNameTypeAndBinaryAreTheServers) {
  makeTable("x", "Id INT, `MixedCase Name` VARCHAR(10), raw VARBINARY(4), price DECIMAL(5,2)", {"1, 'a', x'00', 1"});
  // The derived table adds a hex-literal column, and price is renamed to a non-ASCII alias to show
  // that names are passed through unchanged.
  auto rs = openRs("SELECT Id, `MixedCase Name`, raw, price AS `Ünï`, BLOB_COL FROM (SELECT *, x'ff' AS BLOB_COL FROM x) t");
  ASSERT_EQ(rs->State(), 1);
  const struct {
    std::string_view name;
    int32_t type;
    bool binary;
  } expected[] = {{"Id", MYSQL_TYPE_LONG, false},
                  {"MixedCase Name", MYSQL_TYPE_VAR_STRING, false},
                  {"raw", MYSQL_TYPE_VAR_STRING, true},
                  {"Ünï", MYSQL_TYPE_NEWDECIMAL, false},
                  {"BLOB_COL", MYSQL_TYPE_VAR_STRING, true}};
  for (int32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rs->ColumnName(n), expected[n - 1].name);
    EXPECT_EQ(rs->ColumnType(n), expected[n - 1].type);
    EXPECT_EQ(rs->ColumnBinary(n), expected[n - 1].binary);
  }
  EXPECT_EQ(rs->DbStruct()[1].asArray()[0].asString(), "MIXEDCASE NAME") << "DbStruct keeps its upper case";
  // Numbers out of range answer an empty name, type -1 and not binary.
  for (const int32_t n : {0, 6, -1}) {
    EXPECT_EQ(rs->ColumnName(n), "");
    EXPECT_EQ(rs->ColumnType(n), -1);
    EXPECT_FALSE(rs->ColumnBinary(n));
  }
  rs->Close();
  EXPECT_EQ(rs->ColumnName(1), "") << "nothing after Close";
  EXPECT_EQ(rs->ColumnType(1), -1);
}

// FIELDGET reads a NULL as the blank of its type; IsNull and FieldText tell it from an empty or
// zero value, and FieldText gives every value exactly as the server sent it.
TEST_F(RecordSetTest, IsNullAndFieldTextTellNullFromBlankAndGiveTheStoredText) {
  makeTable("x",
            "id INT, name VARCHAR(10), price DECIMAL(20,2), big BIGINT UNSIGNED, tiny DECIMAL(30,25), "
            "at DATETIME(6), raw BLOB",
            {"1, '', 123456789012345678.99, 18446744073709551615, 0.1, '2006-05-04 13:14:15.123456', "
             "x'00ff00'",
             "2, NULL, NULL, NULL, NULL, NULL, NULL"});
  auto rs = openRs("SELECT name, price, big, tiny, at, raw FROM x ORDER BY id", 1);
  // The texts are exactly as sent: DECIMAL(30,25) pads 0.1 to 25 places and DATETIME(6) keeps
  // microseconds. The BLOB holds zero bytes, hence the explicit length 3.
  const std::string stored[] = {"", "123456789012345678.99", "18446744073709551615", "0.1000000000000000000000000",
                                "2006-05-04 13:14:15.123456", std::string("\0\xff\0", 3)};
  for (int32_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(rs->IsNull(i));
    ASSERT_TRUE(rs->FieldText(i).has_value());
    EXPECT_EQ(*rs->FieldText(i), stored[i - 1]);
    EXPECT_EQ(Send(Usual(rs), "FIELDTEXT", {Usual(i)}).asString(), stored[i - 1]) << "by name";
  }
  // An empty VARCHAR is a present, empty text rather than a missing one.
  EXPECT_EQ(rs->FieldText("NAME"), std::optional<std::string_view>(""));
  EXPECT_EQ(*rs->FieldText(Symbol("BIG")), "18446744073709551615");

  rs->Skip(1);
  // Row 2 fields, named by number, by name and by symbol, are all NULL.
  for (const Usual& field : {Usual(1), Usual("price"), Usual(Symbol("BIG")), Usual(4), Usual(5), Usual(6)}) {
    SCOPED_TRACE(AsString(field));
    EXPECT_TRUE(rs->IsNull(field));
    EXPECT_EQ(Send(Usual(rs), "ISNULL", {field}), Usual(true)) << "by name";
    EXPECT_FALSE(rs->FieldText(field).has_value());
    EXPECT_TRUE(Send(Usual(rs), "FIELDTEXT", {field}).isNil()) << "by name";
  }
  EXPECT_EQ(rs->FIELDGET(1), Usual("")) << "FIELDGET still reads NULL as the blank";

  // No such field, and no current row: no NULL and no text.
  for (const Usual& field : {Usual(0), Usual(7), Usual("no_such"), Usual()}) {
    // An unknown number or name, and NIL, answer neither NULL nor text.
    EXPECT_FALSE(rs->IsNull(field));
    EXPECT_FALSE(rs->FieldText(field).has_value());
  }
  rs->Skip(1);
  ASSERT_TRUE(rs->EoF());
  // At EoF there is no current row, so nothing reads as NULL, and after Close likewise.
  EXPECT_FALSE(rs->IsNull(1));
  EXPECT_FALSE(rs->FieldText(1).has_value());
  rs->Close();
  EXPECT_FALSE(rs->IsNull(1));

  // Before the first row the row buffer holds the first row (FIELDGET reads it), but there is
  // no current row: the first row's NULLs and texts are not answered.
  for (const char* order : {"id", "id DESC"}) {
    SCOPED_TRACE(order);
    // Both orders, so the first row is once the one with values and once the one with NULLs;
    // neither is answered.
    rs = openRs(std::string("SELECT name, price FROM x ORDER BY ") + order, 1);
    rs->GoTop();
    // Skip(-1) from the top leaves the recordset at BoF.
    rs->Skip(-1);
    ASSERT_TRUE(rs->BoF());
    EXPECT_FALSE(rs->IsNull(2));
    EXPECT_FALSE(rs->FieldText(2).has_value());
    EXPECT_TRUE(Send(Usual(rs), "FIELDTEXT", {Usual(2)}).isNil());
    rs->Close();
  }
}
