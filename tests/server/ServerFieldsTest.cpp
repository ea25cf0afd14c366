// The field side of a data server: the field table built from the recordset's structure (with
// names kept whole or cut to 10 characters), field positions and descriptions, values with and
// without NullAsBlank, and what the base data server answers from the same table.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerFixture.h"

using namespace host;
using svtest::show;

namespace {

struct Field {
  const char* full;
  const char* cut;
  const char* letter;
};
// The columns of `cust`, in order.
const Field kFields[] = {
    {"CUSTOMER_NUMBER", "CUSTOMER_N", "C"},
    {"AMOUNT_DUE_TOTAL", "AMOUNT_DUE", "N"},
    {"BIRTH_DATE_FULL", "BIRTH_DATE", "D"},
    {"VISITED_ON_TIME", "VISITED_ON", "O"},
    {"ID", "ID", "N"},
};
constexpr int32_t kFieldCount = 5;

class ServerFieldsTest : public ServerFixture {
 protected:
  // The base SetUp may mark the test skipped, and then no table is made; returning here keeps
  // makeTable from running without a server.
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    // Row 1 fills every column, and row 2 is NULL in every column but id. The NULL cases below
    // reach row 2 with GoTo(2) or Skip(1).
    makeTable("cust",
              "customer_number VARCHAR(20), amount_due_total DECIMAL(10,2), birth_date_full DATE, "
              "visited_on_time DATETIME, id INT PRIMARY KEY",
              {"'C-001', 12.50, '2006-05-04', '2006-05-04 13:14:15', 1", "NULL, NULL, NULL, NULL, 2"});
  }

  // Only the fifth Init argument varies; cursor type, lock type and options stay NIL. The query
  // orders by id, so row 1 is current once the server is open.
  Ref<AdoServer> cust(const Usual& longNames = {}) { return serve(sql, {}, {}, {}, longNames); }

  // A name as text, whether it comes as a string or as a symbol.
  static std::string nameText(const Usual& v) {
    // FieldInfo kind 1 and a DataField's NAME may answer as either a string or a symbol. Any other
    // kind falls through to show, so a wrong kind appears in the failure text instead of passing.
    if (v.isString()) return v.asString();
    if (v.type() == UsualType::Symbol) return v.asSymbol().text();
    return show(v);
  }

  const std::string sql = "SELECT * FROM cust ORDER BY id";
};

}  // namespace

// Each case builds a new server. Only a logic FALSE cuts names; NIL, TRUE, a number, a text and a
// symbol all keep them whole.
TEST_F(ServerFieldsTest, TheFieldTableKeepsNamesWholeOrCutsThemToTenCharacters) {
  struct Case {
    const char* what;
    Usual longNames;
    bool whole;
  };
  const Case cases[] = {
      {"none given", Usual(), true}, {"TRUE", Usual(true), true},  {"FALSE", Usual(false), false},
      {"a number", Usual(0), true},  {"a text", Usual("N"), true}, {"a symbol", Usual(Symbol("NO")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = cust(c.longNames);
    EXPECT_EQ(server->Fcount(), kFieldCount);
    const Array structure = server->DBStruct().asArray();
    ASSERT_EQ(structure.size(), std::size_t(kFieldCount));
    const Array recordSetStructure = server->RecordSet()->DbStruct();
    for (int32_t i = 1; i <= kFieldCount; ++i) {
      const Field& f = kFields[i - 1];
      // The expected name depends on the case. For example, AMOUNT_DUE_TOTAL stays whole or
      // becomes AMOUNT_DUE, while ID is the same either way.
      const std::string name = c.whole ? f.full : f.cut;
      SCOPED_TRACE(name);
      const Array row = structure[std::size_t(i - 1)].asArray();
      ASSERT_EQ(row.size(), 5u);
      EXPECT_EQ(show(row[0]), "'" + name + "'");
      EXPECT_EQ(show(row[1]), "'" + std::string(f.letter) + "'");
      // Whatever the case, column 5 of each row and the recordset's own structure keep the whole
      // name. Only the server's column 1 is cut.
      EXPECT_EQ(show(row[4]), "'" + std::string(f.full) + "'") << "column 5 keeps the whole name";
      EXPECT_EQ(show(recordSetStructure[std::size_t(i - 1)].asArray()[0]), "'" + std::string(f.full) + "'")
          << "the recordset's own structure is not touched";

      EXPECT_EQ(nameText(server->FieldInfo(1, i)), name);
      EXPECT_EQ(show(server->FieldInfo(5, i)), "'" + std::string(f.full) + "'") << "the caption";
      EXPECT_EQ(show(server->FieldName(i)), "'" + name + "'");
      EXPECT_EQ(server->FieldSym(i), Symbol(name));
      const Usual label = server->FieldHyperLabel(i);
      ASSERT_EQ(show(label), "<HYPERLABEL>");
      EXPECT_EQ(show(IVarGet(label, "NAMESYM")), "#" + name);
      EXPECT_EQ(show(IVarGet(label, "CAPTION")), "'" + std::string(f.full) + "'");

      EXPECT_EQ(server->FieldPos(name), i);
      EXPECT_EQ(server->FieldPos(Symbol(name)), i);
      // The cut name finds its field unless names are whole and the cut differs from the full one.
      // With whole names, CUSTOMER_N gives 0 and ID gives 5; with cut names, both give their
      // position.
      EXPECT_EQ(server->FieldPos(Usual(std::string(f.cut))), c.whole && std::string(f.cut) != f.full ? 0 : i);
      // The full name finds its field only when names are whole or it equals the cut. With cut
      // names, AMOUNT_DUE_TOTAL gives 0, but ID still gives 5.
      EXPECT_EQ(server->FieldPos(Usual(std::string(f.full))),
                c.whole || std::string(f.cut) == f.full ? i : 0);
    }
  }
}

TEST_F(ServerFieldsTest, FieldInfoAnswersEachKindFromTheTable) {
  // FALSE cuts names, so every lookup by name below uses the 10-character form.
  auto server = cust(false);
  const Array recordSetStructure = server->RecordSet()->DbStruct();
  for (int32_t i = 1; i <= kFieldCount; ++i) {
    SCOPED_TRACE(kFields[i - 1].cut);
    const Array row = recordSetStructure[std::size_t(i - 1)].asArray();
    EXPECT_EQ(show(server->FieldInfo(2, i)), "'" + std::string(kFields[i - 1].letter) + "'");
    // Kinds 3 and 4 (length and decimals) must match columns 3 and 4 of the recordset's structure
    // row for the same field. The field is asked by cut string for kind 3 and by cut symbol for
    // kind 4.
    EXPECT_EQ(show(server->FieldInfo(3, kFields[i - 1].cut)), show(row[2]));
    EXPECT_EQ(show(server->FieldInfo(4, Symbol(kFields[i - 1].cut))), show(row[3]));
  }

  struct Case {
    Usual kind;
    Usual field;
    const char* answer;
  };
  // DECIMAL(10,2) gives length 10 and decimals 2, and DATE gives 8 and 0. The lowercase visited_on
  // shows that lookup ignores case. Any kind outside 1 to 5, NIL included, answers NIL, as does
  // any field not in the table.
  const Case cases[] = {
      {Usual(2), Usual("AMOUNT_DUE"), "'N'"},
      {Usual(3), Usual("AMOUNT_DUE"), "10"},
      {Usual(4), Usual("AMOUNT_DUE"), "2"},
      {Usual(5), Usual("AMOUNT_DUE"), "'AMOUNT_DUE_TOTAL'"},
      {Usual(3), Usual("BIRTH_DATE"), "8"},
      {Usual(4), Usual("BIRTH_DATE"), "0"},
      {Usual(2), Usual("visited_on"), "'O'"},
      // Kinds outside 1 to 5.
      {Usual(0), Usual("AMOUNT_DUE"), "NIL"},
      {Usual(6), Usual("AMOUNT_DUE"), "NIL"},
      {Usual(-1), Usual("AMOUNT_DUE"), "NIL"},
      {Usual(), Usual("AMOUNT_DUE"), "NIL"},
      // Fields the table does not have, the whole name of a cut one among them.
      {Usual(2), Usual("AMOUNT_DUE_TOTAL"), "NIL"},
      {Usual(1), Usual("NO_SUCH_FIELD"), "NIL"},
      {Usual(5), Usual(0), "NIL"},
      {Usual(2), Usual(kFieldCount + 1), "NIL"},
      {Usual(2), Usual(), "NIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.kind) + " of " + show(c.field));
    EXPECT_EQ(show(server->FieldInfo(c.kind, c.field)), c.answer);
    // Sending by name goes through the dynamic dispatch and must give the same text as the direct
    // call.
    EXPECT_EQ(show(Send(Usual(server), "FIELDINFO", {c.kind, c.field})), c.answer) << "by name";
  }
}

TEST_F(ServerFieldsTest, FieldPosFindsPositionsAndNamesOfTheTable) {
  // Names stay whole here, so the full names and ID are what FieldPos can find.
  auto server = cust();
  struct Case {
    Usual field;
    int32_t position;
  };
  // A float position such as 2.0 is taken as 2. Positions out of 1 to 5, the empty text, NIL, a
  // logic, a date and an array all answer 0. Name lookup ignores case, so Birth_Date_Full gives 3.
  const Case cases[] = {
      {Usual(1), 1},
      {Usual(kFieldCount), kFieldCount},
      {Usual(2.0), 2},
      {Usual(0), 0},
      {Usual(-1), 0},
      {Usual(kFieldCount + 1), 0},
      {Usual("id"), 5},
      {Usual("Birth_Date_Full"), 3},
      {Usual(Symbol("ID")), 5},
      {Usual("NO_SUCH_FIELD_AT_ALL"), 0},
      {Usual(""), 0},
      {Usual(), 0},
      {Usual(true), 0},
      {Usual(Date::fromYMD(2006, 5, 4)), 0},
      {Usual(Array{Usual("ID")}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.field));
    EXPECT_EQ(server->FieldPos(c.field), c.position);
    EXPECT_EQ(show(Send(Usual(server), "FIELDPOS", {c.field})), std::to_string(c.position)) << "by name";
  }

  // Two fields with the same name: the first one is found.
  auto same =
      serve("SELECT customer_number, customer_number AS customer_number_copy, id FROM cust ORDER BY id", {},
            {}, {}, Usual(false));
  // The copy's alias is cut to CUSTOMER_N as well, so two rows of the table share that name and
  // the lower position wins.
  EXPECT_EQ(same->FieldPos("CUSTOMER_N"), 1);
  EXPECT_EQ(nameText(same->FieldInfo(1, 2)), "CUSTOMER_N");
  EXPECT_EQ(show(same->FieldInfo(5, 2)), "'CUSTOMER_NUMBER_COPY'");
  // Reading by position 2 still reaches the second column, whose value equals the first because it
  // is the same source column.
  EXPECT_EQ(show(same->FIELDGET(2)), "'C-001'");
  // Two columns named id still count as two fields, and the name finds position 1.
  auto twice = serve("SELECT id, id FROM cust ORDER BY id");
  EXPECT_EQ(twice->Fcount(), 2);
  EXPECT_EQ(twice->FieldPos("ID"), 1);
}

TEST_F(ServerFieldsTest, FieldGetAndNullAsBlankForEachKindOfField) {
  struct Case {
    Usual field;
    const char* plain;    // NullAsBlank FALSE
    const char* blanked;  // NullAsBlank TRUE
  };
  // Names cut to 10 characters: the recordset knows only the whole ones.
  const Case cases[] = {
      {Usual("CUSTOMER_N"), "NIL", "''"},
      {Usual(Symbol("CUSTOMER_N")), "NIL", "''"},
      {Usual("customer_n"), "NIL", "''"},
      {Usual("AMOUNT_DUE"), "NIL", "0"},
      {Usual("BIRTH_DATE"), "NIL", "D{}"},
      {Usual("VISITED_ON"), "NIL", "NIL"},
      {Usual("NO_SUCH_FIELD"), "NIL", "NIL"},
      {Usual(kFieldCount + 1), "NIL", "NIL"},
      {Usual(0), "NIL", "NIL"},
      {Usual(), "NIL", "NIL"},
      {Usual("CUSTOMER_NUMBER"), "'C-001'", "'C-001'"},
      {Usual(Symbol("CUSTOMER_NUMBER")), "'C-001'", "'C-001'"},
      {Usual(1), "'C-001'", "'C-001'"},
      {Usual("AMOUNT_DUE_TOTAL"), "F12.50(10,2)", "F12.50(10,2)"},
      {Usual("BIRTH_DATE_FULL"), "D2006-05-04", "D2006-05-04"},
      {Usual("VISITED_ON_TIME"), "<ADODATETIME>", "<ADODATETIME>"},
      {Usual("ID"), "1", "1"},
  };
  // Cut names make every cut-name read in the cases miss the recordset, which is what lets
  // NullAsBlank show its effect.
  auto server = cust(false);
  EXPECT_FALSE(server->NullAsBlank());
  for (bool blank : {false, true}) {
    // Setting NullAsBlank returns the value just set, and the NULLASBLANK variable reads the same
    // flag.
    EXPECT_EQ(server->NullAsBlank(blank), blank);
    EXPECT_EQ(show(IVarGet(Usual(server), "NULLASBLANK")), blank ? ".T." : ".F.");
    for (const Case& c : cases) {
      SCOPED_TRACE(show(c.field) + (blank ? " NullAsBlank" : ""));
      EXPECT_EQ(show(server->FIELDGET(c.field)), blank ? c.blanked : c.plain);
      EXPECT_EQ(show(Send(Usual(server), "FIELDGET", {c.field})), blank ? c.blanked : c.plain) << "by name";
    }
  }
  // Assigning NULLASBLANK answers .F. for both FALSE and NIL, and the flag stays off afterwards.
  EXPECT_EQ(show(IVarPut(Usual(server), "NULLASBLANK", Usual(false))), ".F.");
  EXPECT_EQ(show(IVarPut(Usual(server), "NULLASBLANK", Usual())), ".F.");
  EXPECT_FALSE(server->NullAsBlank());

  // SQL NULL comes back blank from the recordset, whatever NullAsBlank says.
  for (bool blank : {false, true}) {
    SCOPED_TRACE(blank);
    server->NullAsBlank(blank);
    ASSERT_TRUE(server->GoTo(2));
    EXPECT_EQ(show(server->FIELDGET("CUSTOMER_NUMBER")), "''");
    EXPECT_EQ(show(server->FIELDGET("AMOUNT_DUE_TOTAL")), "F0.00(10,2)");
    EXPECT_EQ(show(server->FIELDGET("BIRTH_DATE_FULL")), "D{}");
    EXPECT_EQ(show(server->FIELDGET(5)), "2");
  }

  // Names kept whole: both ways of naming a field reach the value.
  auto whole = cust();
  EXPECT_EQ(show(whole->FIELDGET("CUSTOMER_NUMBER")), "'C-001'");
  EXPECT_EQ(show(whole->FIELDGET("CUSTOMER_N")), "NIL");
  whole->NullAsBlank(true);
  EXPECT_EQ(show(whole->FIELDGET("CUSTOMER_N")), "NIL") << "the server does not know the cut name either";
}

TEST_F(ServerFieldsTest, AServerThatIsNotOpenReadsNoValueButStillDescribesItsFields) {
  auto server = cust(false);
  server->NullAsBlank(true);
  // A Source of 0 leaves the server closed, as the next line asserts. Reads then give NIL even
  // with NullAsBlank on, while the field table, FieldSpec, Fcount and DBStruct still answer.
  server->Source(Usual(0));
  ASSERT_FALSE(server->Used());
  for (const Usual& field : {Usual(1), Usual("CUSTOMER_N"), Usual("CUSTOMER_NUMBER"), Usual("ID")})
    EXPECT_EQ(show(server->FIELDGET(field)), "NIL") << show(field);
  EXPECT_EQ(server->FieldPos("AMOUNT_DUE"), 2);
  EXPECT_EQ(show(server->FieldInfo(2, "AMOUNT_DUE")), "'N'");
  EXPECT_EQ(show(server->FieldSpec(2)), "<FIELDSPEC>");
  EXPECT_EQ(server->Fcount(), kFieldCount);
  EXPECT_EQ(server->DBStruct().asArray().size(), std::size_t(kFieldCount));

  // A server built without Init arguments has no table at all: no value, position 0, no FieldSpec,
  // NIL structure and a count of 0.
  auto none = New<AdoServer>();
  none->NullAsBlank(true);
  EXPECT_EQ(show(none->FIELDGET(1)), "NIL");
  EXPECT_EQ(none->FieldPos(1), 0);
  EXPECT_EQ(show(none->FieldSpec(1)), "NULL_OBJECT");
  EXPECT_EQ(show(none->DBStruct()), "NIL");
  EXPECT_EQ(none->Fcount(), 0);
}

TEST_F(ServerFieldsTest, FieldSpecDBStructAndFcount) {
  auto server = cust(false);
  const Ref<FieldSpec> fieldSpec = server->FieldSpec("AMOUNT_DUE");
  ASSERT_TRUE(fieldSpec);
  EXPECT_EQ(fieldSpec->classInfo().name(), Symbol("FIELDSPEC")) << "the plain class";
  EXPECT_EQ(show(fieldSpec->ValType()), "'N'");
  EXPECT_EQ(show(fieldSpec->Length()), "10");
  EXPECT_EQ(show(fieldSpec->Decimals()), "2");
  // Lookup by name and by position must give the same object. DATAFIELD's FIELDSPEC, checked two
  // lines down, is that object as well.
  EXPECT_EQ(server->FieldSpec(2).get(), fieldSpec.get()) << "the same object each time";
  EXPECT_EQ(show(IVarGet(Send(Usual(server), "DATAFIELD", {Usual(2)}), "FIELDSPEC")), "<FIELDSPEC>");
  EXPECT_EQ(IVarGet(Send(Usual(server), "DATAFIELD", {Usual(2)}), "FIELDSPEC").objectBorrowed(), fieldSpec.get());
  // Under cut names the whole name finds nothing, so the sent FIELDSPEC answers no object.
  EXPECT_EQ(show(Send(Usual(server), "FIELDSPEC", {Usual("AMOUNT_DUE_TOTAL")})), "NULL_OBJECT");
  EXPECT_FALSE(server->FieldSpec(0));

  // DBStruct hands out a copy. Renaming a row and appending one to the copy leaves the server's
  // table, its size and FieldPos unchanged.
  Usual copy = server->DBStruct();
  Array rows = copy.asArray();
  rows[0].asArray()[0] = Usual("CHANGED");
  rows.push_back(Usual(Array{}));
  EXPECT_EQ(show(server->DBStruct().asArray()[0].asArray()[0]), "'CUSTOMER_N'");
  EXPECT_EQ(server->DBStruct().asArray().size(), std::size_t(kFieldCount));
  EXPECT_EQ(server->FieldPos("CUSTOMER_N"), 1) << "the copy is not the table";
  // Only the first 18 characters are compared, covering the first row's name and the start of its
  // type letter.
  EXPECT_EQ(show(IVarGet(Usual(server), "DBSTRUCT")).substr(0, 18), "{{'CUSTOMER_N', 'C");

  EXPECT_EQ(server->Fcount(), kFieldCount);
  // Both spellings of the count answer the same, and so does the FCOUNT variable.
  EXPECT_EQ(server->FCount(), kFieldCount);
  EXPECT_EQ(show(IVarGet(Usual(server), "FCOUNT")), std::to_string(kFieldCount));
}

TEST_F(ServerFieldsTest, TheBaseDescribesFieldsFromTheServersTable) {
  auto server = cust(false);
  // The calls below are sent by name so that the base data server's methods answer them from the
  // server's table.
  const Usual s(server);
  EXPECT_EQ(show(Send(s, "FIELDNAME", {Usual(1)})), "'CUSTOMER_N'");
  EXPECT_EQ(show(Send(s, "FIELDNAME", {Usual("ID")})), "'ID'");
  EXPECT_EQ(show(Send(s, "FIELDNAME", {Usual(99)})), "NIL");
  EXPECT_EQ(show(Send(s, "FIELDSYM", {Usual(2)})), "#AMOUNT_DUE");
  // The whole name is not in a cut-name table, so FieldSym gives the empty symbol and not an
  // error.
  EXPECT_EQ(server->FieldSym("AMOUNT_DUE_TOTAL"), Symbol()) << "the empty symbol";

  const Usual field = Send(s, "DATAFIELD", {Usual(4)});
  ASSERT_EQ(show(field), "<DATAFIELD>");
  EXPECT_EQ(nameText(IVarGet(field, "NAME")), "VISITED_ON");
  const Usual label = IVarGet(field, "HYPERLABEL");
  EXPECT_EQ(show(IVarGet(label, "CAPTION")), "'VISITED_ON_TIME'");
  // The label found through FIELDHYPERLABEL by cut name is the very object held by the DataField
  // for position 4.
  EXPECT_EQ(Send(s, "FIELDHYPERLABEL", {Usual("VISITED_ON")}).objectBorrowed(), label.objectBorrowed());
  EXPECT_EQ(show(IVarGet(IVarGet(field, "FIELDSPEC"), "VALTYPE")), "'O'");
  EXPECT_EQ(show(Send(s, "DATAFIELD", {Usual(0)})), "NULL_OBJECT");
  EXPECT_EQ(show(Send(s, "FIELDHYPERLABEL", {Usual("NO_SUCH_FIELD")})), "NULL_OBJECT");
}

TEST_F(ServerFieldsTest, AFieldReadByNameAsAVariableIsItsFieldGet) {
  auto server = cust(false);
  const Usual s(server);
  // Reading a field's name as a variable returns FIELDGET of that name, with case ignored.
  EXPECT_EQ(show(IVarGet(s, "ID")), "1");
  EXPECT_EQ(show(IVarGet(s, "id")), "1");
  // The cut name is in the table but not in the recordset, so it reads NIL at first and '' once
  // NullAsBlank is on.
  EXPECT_EQ(show(IVarGet(s, "CUSTOMER_N")), "NIL") << "FIELDGET of the cut name";
  server->NullAsBlank(true);
  EXPECT_EQ(show(IVarGet(s, "CUSTOMER_N")), "''");
  EXPECT_EQ(show(IVarGet(s, "AMOUNT_DUE")), "0");
  ASSERT_TRUE(server->GoTo(2));
  EXPECT_EQ(show(IVarGet(s, "ID")), "2");

  // A name that is no field of the table is no variable either.
  for (const char* name : {"NO_SUCH_FIELD", "CUSTOMER_NUMBER"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(CatchRuntimeError([&] { IVarGet(s, name); }));
    EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(s, name, Usual(1)); }));
  }
}

TEST_F(ServerFieldsTest, WritingIsRefusedAndStatusSaysWhy) {
  struct Case {
    const char* what;
    std::function<Usual(const Usual& server)> run;
    const char* answer;
  };
  // Each refusal answers NIL for FIELDPUT and a field assignment, and .F. for the rest. STATUS
  // must then hold a HyperLabel with a nonempty name and caption.
  const Case cases[] = {
      {"FIELDPUT",
       [](const Usual& s) {
         return Send(s, "FIELDPUT", {Usual(1), Usual("X")});
       },
       "NIL"},
      {"a field assigned as a variable", [](const Usual& s) { return IVarPut(s, "ID", Usual(7)); }, "NIL"},
      {"Append", [](const Usual& s) { return Send(s, "APPEND"); }, ".F."},
      {"Delete", [](const Usual& s) { return Send(s, "DELETE"); }, ".F."},
      {"RLOCK", [](const Usual& s) { return Send(s, "RLOCK"); }, ".F."},
      {"FLOCK", [](const Usual& s) { return Send(s, "FLOCK"); }, ".F."},
      {"RLockVerify", [](const Usual& s) { return Send(s, "RLOCKVERIFY"); }, ".F."},
      {"Update", [](const Usual& s) { return Send(s, "UPDATE"); }, ".F."},
      {"Rollback", [](const Usual& s) { return Send(s, "ROLLBACK"); }, ".F."},
      {"SetDataField",
       [](const Usual& s) {
         // A DataField taken from position 2 is offered for position 1, and SETDATAFIELD still
         // refuses it.
         return Send(s, "SETDATAFIELD", {Usual(1), Send(s, "DATAFIELD", {Usual(2)})});
       },
       ".F."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case lets STATUS start out as no object.
    auto server = cust(false);
    const Usual s(server);
    ASSERT_TRUE(server->GoTo(2));
    EXPECT_EQ(show(IVarGet(s, "STATUS")), "NULL_OBJECT") << "nothing refused yet";
    EXPECT_EQ(show(c.run(s)), c.answer);
    const Usual status = IVarGet(s, "STATUS");
    ASSERT_EQ(show(status), "<HYPERLABEL>");
    EXPECT_NE(IVarGet(status, "NAMESYM").asSymbol(), Symbol());
    EXPECT_NE(IVarGet(status, "CAPTION").asString(), "");

    // Nothing changed, here or on the server.
    EXPECT_EQ(server->RecNo(), 2);
    EXPECT_EQ(server->RecCount(), 2);
    EXPECT_EQ(show(server->FIELDGET("ID")), "2");
    EXPECT_EQ(server->FieldPos("CUSTOMER_N"), 1);
    // The database itself is read on the fixture's connection, with '-' standing for NULL. It must
    // still hold both rows unchanged after every refused write.
    EXPECT_EQ(
        scalar(*conn, "SELECT GROUP_CONCAT(id, ':', IFNULL(customer_number, '-') ORDER BY id) FROM cust"),
        "1:C-001,2:-");
  }
}

// Names cut to 10 characters are cut between characters, never inside one: a UTF-8 name keeps
// its first 10 code points, a valid name that finds its field.
TEST_F(ServerFieldsTest, NamesAreCutToTenCharactersNotTenBytes) {
  struct Case {
    const char* column;
    const char* cut;
  };
  const Case cases[] = {
      {"ЦенаТовараБезНДС", "ЦенаТовара"},
      {"顧客番号顧客番号顧客番号", "顧客番号顧客番号顧客"},
      {"añoañoañoaño", "añoañoañoa"},
      {"Größenangabe", "Größenanga"},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // The column name is quoted with backquotes so that non-ASCII letters form a single alias.
    auto server = serve(std::string("SELECT id AS `") + c.column + "` FROM cust ORDER BY id", {}, {}, {}, Usual(false));
    // Both the cut name and the caption are expected in upper case, so Upper is applied to the
    // case texts before comparing.
    const std::string expected = Upper(c.cut);
    EXPECT_EQ(nameText(server->FieldInfo(1, 1)), expected);
    EXPECT_EQ(server->DBStruct().asArray()[0].asArray()[0].asString(), expected);
    EXPECT_EQ(server->FieldPos(Usual(expected)), 1);
    EXPECT_EQ(show(server->FieldInfo(5, 1)), "'" + Upper(c.column) + "'") << "the caption keeps the whole name";
  }
}

// With the server's own RecordSet told of a change of columns (an ALTER TABLE between two
// runs), Requery describes the columns the new result has: no value is read under the name of
// another column. Unchanged columns keep their field table as it was.
TEST_F(ServerFieldsTest, RequeryAfterTheColumnsChangedDescribesTheNewOnes) {
  makeTable("alt", "a VARCHAR(10), b INT, c DATE", {"'x', 7, '2006-05-04'"});
  auto server = serve("SELECT * FROM alt");
  // Binding client W lets heard() report the notifications that Requery sends.
  bind(*server, "W");
  const Usual fieldBefore = server->DataField(1);
  ASSERT_TRUE(server->Requery());
  // Requery over unchanged columns keeps the DataField object that was taken before it.
  EXPECT_EQ(server->DataField(1).objectBorrowed(), fieldBefore.objectBorrowed()) << "same columns: nothing rebuilt";

  run("ALTER TABLE alt DROP COLUMN a");
  // Clearing the journal leaves only the second Requery's notifications, codes 2 and then 10.
  journal.clear();
  ASSERT_TRUE(server->Requery());
  EXPECT_EQ(heard(), "W:2 W:10");
  EXPECT_EQ(server->Fcount(), 2);
  EXPECT_EQ(nameText(server->FieldInfo(1, 1)), "B");
  EXPECT_EQ(show(server->FieldInfo(2, 1)), "'N'");
  EXPECT_EQ(server->FieldPos("A"), 0);
  EXPECT_EQ(server->FieldPos("B"), 1);
  // After column a is dropped, B moves to position 1 and reads 7, the value from b's row.
  EXPECT_EQ(show(server->FIELDGET(server->FieldPos("B"))), "7");
  EXPECT_EQ(server->DBStruct().asArray().size(), 2u);

  // A column that keeps its name but changes its kind is another column too.
  run("ALTER TABLE alt MODIFY b VARCHAR(10)");
  // Changing b from INT to VARCHAR makes the type letter C and the value the text '7'.
  ASSERT_TRUE(server->Requery());
  EXPECT_EQ(show(server->FieldInfo(2, "B")), "'C'");
  EXPECT_EQ(show(server->FIELDGET("B")), "'7'");
}

// The server answers IsNull and FieldText from its recordset, for the field as FIELDGET takes
// it; nothing while it is not open.
TEST_F(ServerFieldsTest, IsNullAndFieldTextComeFromTheRecordSet) {
  // Names stay whole, so FieldText and IsNull below take the full column names.
  auto server = cust();
  EXPECT_FALSE(server->IsNull("CUSTOMER_NUMBER"));
  EXPECT_EQ(server->FieldText("AMOUNT_DUE_TOTAL"), std::optional<std::string_view>("12.50"));
  EXPECT_EQ(show(Send(Usual(server), "FIELDTEXT", {Usual(4)})), "'2006-05-04 13:14:15'");
  // Row 2 is NULL in columns 1 to 4, so IsNull is true, FieldText is empty and the sent FIELDTEXT
  // answers NIL. Id at position 5 is not NULL.
  ASSERT_TRUE(server->Skip(1));
  for (int32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(server->IsNull(i));
    EXPECT_EQ(show(Send(Usual(server), "ISNULL", {Usual(i)})), ".T.");
    EXPECT_FALSE(server->FieldText(i).has_value());
    EXPECT_EQ(show(Send(Usual(server), "FIELDTEXT", {Usual(i)})), "NIL");
  }
  EXPECT_FALSE(server->IsNull(5));
  // Before the first row: no current row, whatever the row buffer holds.
  server->GoTop();
  server->Skip(-1);
  ASSERT_TRUE(server->BoF());
  EXPECT_FALSE(server->FieldText("AMOUNT_DUE_TOTAL").has_value());
  // A closed server answers false for IsNull and an empty FieldText.
  server->Close();
  EXPECT_FALSE(server->IsNull(1));
  EXPECT_FALSE(server->FieldText(5).has_value());

  makeTable("bits", "flags BIT(16)", {"b'0000000100000001'"});
  // The bits 0000000100000001 read as 256 + 1 = 257, delivered as a number.
  EXPECT_EQ(show(serve("SELECT flags FROM bits")->FIELDGET(1)), "257") << "a BIT value through the server";
}
