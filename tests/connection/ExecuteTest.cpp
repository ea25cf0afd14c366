#include <string>
#include <vector>

#include "LoggedConnectionFixture.h"

using namespace host;

namespace {

// Direct execution on a logging connection over the table exec_t.
class ExecuteTest : public LoggedConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    openLogged("exec_t");
  }
};

}  // namespace

TEST_F(ExecuteTest, TextIsPreparedBeforeItIsSent) {
  // The ";" goes first, then "\g", then blanks at either end; each removal looks at the end
  // of the text as the one before left it.
  struct Case {
    const char* text;
    const char* statement;  // what is sent and becomes the recordset's Source; null: nothing sent
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"SELECT 1;", "SELECT 1"},
      {"SELECT 1\\g", "SELECT 1"},
      {"SELECT 1\\g;", "SELECT 1"},
      {"  SELECT 1  ", "SELECT 1"},
      {"  SELECT 1;", "SELECT 1"},
      {"SELECT 1 ;", "SELECT 1"},
      {"SELECT 1;;", "SELECT 1;"},      // one ";" only
      {"SELECT 1;\\g", "SELECT 1;"},    // the ";" test came first and found "g"
      {"SELECT 1; ", "SELECT 1;"},      // a blank after the ";" keeps it
      {"SELECT 1\\g ", "SELECT 1\\g"},  // and keeps "\g" too
      {"", nullptr},
      {";", nullptr},
      {"\\g", nullptr},
      {"\\g;", nullptr},
      {"   ", nullptr},
      {"  ;", nullptr},
  };
  Lines expected;
  for (const Case& k : cases) {
    Usual rows = Usual("untouched");
    Ref<Object> rs = c->Execute(k.text, &rows);
    if (!k.statement) {
      EXPECT_FALSE(rs) << k.text;
      EXPECT_EQ(rows, Usual(int32_t(0))) << k.text;
      continue;
    }
    expected.push_back(k.statement);
    if (std::string(k.statement) == "SELECT 1\\g") {
      // Sent as it stands, and the server refuses it: that failure is the connection's.
      EXPECT_FALSE(rs);
      EXPECT_EQ(lastError(*c).substr(0, 11), "Error: 1064");
      continue;
    }
    Ref<AdoRecordSet> r = recordSet(rs);
    ASSERT_TRUE(r) << k.text;
    EXPECT_EQ(r->State(), 1) << k.text;
    EXPECT_EQ(r->Source(), k.statement) << k.text;
    EXPECT_EQ(r->RecordCount(), 1) << k.text;
    EXPECT_EQ(r->FIELDGET(1), Usual(int32_t(1))) << k.text;
    EXPECT_EQ(rows, Usual(int32_t(1))) << k.text;
    EXPECT_EQ(r->ActiveConnection().get(), c.get());
    EXPECT_EQ(r->ActiveConnectionString(), c->ConnectionString());
  }
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(c->Errors()->Count(), 1) << "only the refused \\g";
}

TEST_F(ExecuteTest, RowCountsOfEveryKindOfStatement) {
  struct Case {
    const char* text;
    int32_t rows;
    bool recordSet;
  };
  const Case cases[] = {
      {"UPDATE exec_t SET v = v + 1", 3, false},
      {"UPDATE exec_t SET v = v WHERE id = 1", 0, false},  // matched, not changed
      {"INSERT INTO exec_t VALUES (4, 40), (5, 50)", 2, false},
      {"DELETE FROM exec_t WHERE id > 100", 0, false},
      {"DELETE FROM exec_t WHERE id = 5", 1, false},
      {"SELECT id, v FROM exec_t ORDER BY id", 4, true},
      {"SELECT id FROM exec_t WHERE id < 0", 0, true},  // fields but no rows: still a recordset
      {"SET @x = 1", 0, false},
  };
  for (const Case& k : cases) {
    Usual rows = Usual(int32_t(-7));
    Ref<Object> rs = c->Execute(k.text, &rows);
    EXPECT_EQ(bool(rs), k.recordSet) << k.text;
    EXPECT_EQ(rows, Usual(int32_t(k.rows))) << k.text;
    if (Ref<AdoRecordSet> r = recordSet(rs)) {
      EXPECT_EQ(r->RecordCount(), k.rows) << k.text;
    }
  }
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM exec_t"), "103");
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(ExecuteTest, RowCountByReferenceOrByValue) {
  // C++: a pointer, or none.
  EXPECT_FALSE(c->Execute("UPDATE exec_t SET v = v + 1"));
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM exec_t"), "63");

  // Late-bound: ByRef sets the variable, a plain value leaves it alone.
  Usual byRef = Usual("before"), byValue = Usual("before");
  EXPECT_EQ(Send(Usual(c), "EXECUTE", {Usual("UPDATE exec_t SET v = v + 1"), ByRef(byRef)}).type(),
            UsualType::Object);
  EXPECT_EQ(byRef, Usual(int32_t(3)));
  Send(Usual(c), "EXECUTE", {Usual("UPDATE exec_t SET v = v + 1"), byValue});
  EXPECT_EQ(byValue, Usual("before"));
  EXPECT_EQ(scalar(*c, "SELECT SUM(v) FROM exec_t"), "69") << "passed by value, the statement still ran";

  // The answer is an object either way: a recordset, or no object (not NIL).
  const Usual none = Send(Usual(c), "EXECUTE", {Usual("DELETE FROM exec_t WHERE id = 3"), ByRef(byRef)});
  EXPECT_EQ(none.type(), UsualType::Object);
  EXPECT_FALSE(none.asObject());
  EXPECT_EQ(byRef, Usual(int32_t(1)));
  const Usual rs = Send(Usual(c), "EXECUTE", {Usual("SELECT v FROM exec_t ORDER BY id;"), ByRef(byRef)});
  ASSERT_TRUE(recordSet(rs));
  EXPECT_EQ(recordSet(rs)->FIELDGET(1), Usual(int32_t(13)));
  EXPECT_EQ(byRef, Usual(int32_t(2)));

  // The text and the row count may be the very same variable: the count overwrites the text
  // only after the text has been taken.
  Usual both = Usual("SELECT id FROM exec_t;");
  const Usual shared = Send(Usual(c), "EXECUTE", {ByRef(both), ByRef(both)});
  ASSERT_TRUE(recordSet(shared));
  EXPECT_EQ(recordSet(shared)->Source(), "SELECT id FROM exec_t");
  EXPECT_EQ(both, Usual(int32_t(2)));

  // The variable may even hold the only reference to the connection: the count replaces it,
  // and the connection lives on in the recordset.
  Usual owner = Usual(open());
  const Usual kept = Send(owner, "EXECUTE", {Usual("SELECT 5"), ByRef(owner)});
  EXPECT_EQ(owner, Usual(int32_t(1)));
  ASSERT_TRUE(recordSet(kept));
  ASSERT_TRUE(recordSet(kept)->ActiveConnection());
  EXPECT_EQ(IVarGet(Usual(recordSet(kept)->ActiveConnection()), "STATE"), Usual(int32_t(1)));

  // The text is a typed argument: anything but a string is the host's conversion error.
  EXPECT_TRUE(CatchRuntimeError([&] { Send(Usual(c), "EXECUTE", {Usual(int32_t(5))}); }));
  EXPECT_FALSE(recordSet(Send(Usual(c), "EXECUTE", {Usual()}))) << "NIL is the empty text";
}

TEST_F(ExecuteTest, AClosedConnectionSendsAndRecordsNothing) {
  c->Close();
  auto never = New<AdoConnection>();
  for (AdoConnection* conn : {c.get(), never.get()}) {
    Usual rows = Usual("before");
    EXPECT_FALSE(conn->Execute("SELECT 1", &rows));
    EXPECT_EQ(rows, Usual(int32_t(0)));
    EXPECT_FALSE(conn->Execute("UPDATE exec_t SET v = 0", &rows));
    EXPECT_EQ(conn->Errors()->Count(), 0);
    EXPECT_FALSE(conn->Error());
  }
  EXPECT_EQ(sent(), Lines{});
  EXPECT_EQ(scalar(*open(), "SELECT SUM(v) FROM exec_t"), "60");
}

TEST_F(ExecuteTest, AFailedStatementIsTheConnectionsErrorAndGivesNoRecordSet) {
  Usual rows = Usual(int32_t(9));
  EXPECT_FALSE(c->Execute("SELEC * FROM exec_t", &rows));
  EXPECT_EQ(rows, Usual(int32_t(0)));
  EXPECT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(lastError(*c).substr(0, 13), "Error: 1064\r\n");
  EXPECT_EQ(c->State(), 1);
  EXPECT_EQ(sent(), Lines{"SELEC * FROM exec_t"});
}

TEST_F(ExecuteTest, TheRecordSetOwnsItsResultAndOutlivesTheText) {
  Ref<AdoRecordSet> r;
  {
    std::string text = "SELECT id, v FROM exec_t ORDER BY id DESC;";
    r = recordSet(c->Execute(text));
    text.assign(text.size(), 'x');
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Source(), "SELECT id, v FROM exec_t ORDER BY id DESC");
  EXPECT_NE(r->ResultHandle(), nullptr);
  EXPECT_EQ(r->FIELDGET(2), Usual(int32_t(30)));
  EXPECT_EQ(r->CursorType(), 0) << "forward-only, as every new recordset";
  EXPECT_TRUE(r->Skip(1));
  EXPECT_TRUE(r->Skip(1));
  EXPECT_EQ(r->FIELDGET(1), Usual(int32_t(1)));
  // Closing the connection leaves the fetched result readable; dropping the recordset frees it
  // (the leak checker watches this).
  c->Close();
  EXPECT_EQ(r->FIELDGET("V"), Usual(int32_t(10)));
  EXPECT_EQ(r->ActiveConnection().get(), c.get());
}
