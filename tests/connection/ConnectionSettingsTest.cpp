#include <gtest/gtest.h>

#include <vector>

#include "adomysql.h"

using namespace host;

namespace {

std::vector<std::string> params(const Array& a) {
  std::vector<std::string> out;
  for (const Usual& v : a) out.push_back(v.asString());
  return out;
}

using Params = std::vector<std::string>;

}  // namespace

TEST(ConnectionSettings, Defaults) {
  Usual c = CreateInstance("ADOCONNECTION");
  EXPECT_EQ(IVarGet(c, "CONNECTIONTIMEOUT"), Usual(int32_t(15)));
  EXPECT_EQ(IVarGet(c, "CURSORLOCATION"), Usual(int32_t(3)));
  EXPECT_EQ(IVarGet(c, "ISOLATIONLEVEL"), Usual(int32_t(-1)));
  EXPECT_EQ(IVarGet(c, "MODE"), Usual(int32_t(0)));
  EXPECT_EQ(IVarGet(c, "STATE"), Usual(int32_t(0)));
  EXPECT_EQ(IVarGet(c, "__MODEDATETIME"), Usual(Symbol("ASDATETIME")));
  EXPECT_EQ(IVarGet(c, "__MODETIMESTAMP"), Usual(Symbol("ASDATETIME")));
  EXPECT_EQ(IVarGet(c, "CONNECTIONSTRING"), Usual(""));
  EXPECT_EQ(IVarGet(IVarGet(c, "PROPERTIES"), "COUNT").asLong(), 1);
  EXPECT_EQ(IVarGet(IVarGet(c, "ERRORS"), "COUNT").asLong(), 0);
  EXPECT_TRUE(IsInstanceOf(c, "ADOADO"));
}

TEST(ConnectionSettings, AssignsKeepOnlyListedValues) {
  auto c = New<AdoConnection>();
  struct Case {
    const char* property;
    Usual accepted, refused;
  };
  const Case cases[] = {
      {"CURSORLOCATION", Usual(int32_t(2)), Usual(int32_t(5))},
      {"ISOLATIONLEVEL", Usual(int32_t(4096)), Usual(int32_t(16))},
      {"MODE", Usual(int32_t(12)), Usual(int32_t(64))},
      {"__MODEDATETIME", Usual(Symbol("ASSTRING")), Usual(Symbol("ASTEXT"))},
      {"__MODETIMESTAMP", Usual(Symbol("ASDATE")), Usual(Symbol("ASDATETIMES"))},
  };
  for (const Case& p : cases) {
    EXPECT_EQ(IVarPut(Usual(c), p.property, p.accepted), p.accepted) << p.property;
    EXPECT_EQ(IVarPut(Usual(c), p.property, p.refused), p.accepted) << p.property << " answers the old value";
    EXPECT_EQ(IVarGet(Usual(c), p.property), p.accepted) << p.property;
  }
  EXPECT_EQ(IVarPut(Usual(c), "__MODEDATETIME", Usual("asdate")), Usual(Symbol("ASDATE")))
      << "a string converts to a symbol";
  EXPECT_EQ(c->ConnectionString("  SERVER=x; "), "SERVER=x;");
  EXPECT_EQ(c->DefaultDatabase(" shop "), "shop");
  EXPECT_EQ(c->Provider(" MySQL "), "MySQL");
  EXPECT_EQ(IVarPut(Usual(c), "CONNECTIONTIMEOUT", Usual(int32_t(-1))), Usual(int32_t(-1)))
      << "stored as DWORD 4294967295, read back as LONG";
  EXPECT_EQ(IVarPut(Usual(c), "CONNECTIONTIMEOUT", Usual(uint32_t(30))), Usual(int32_t(30)));
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(Usual(c), "MODE", Usual("1")); }))
      << "a typed assign raises the conversion error";
  EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(Usual(c), "STATE", Usual(int32_t(1))); }))
      << "State is read only";
}

TEST(ConnectionSettings, ConnectionStringParameters) {
  auto c = New<AdoConnection>();
  struct Case {
    const char* text;
    Params expected;
  };
  const Case cases[] = {
      {"", {"localhost", "0", "", "root", "", "", ""}},
      {"DRIVER={x};server=db1;Uid=Ann;DATABASE=shop", {"db1", "0", "shop", "Ann", "", "", ""}},
      {"SERVER=db1", {"db1", "0", "", "root", "", "", ""}},
      {"USER=a;UID=b", {"localhost", "0", "", "b", "", "", ""}},
      {"UID=b;USER=a", {"localhost", "0", "", "b", "", "", ""}},
      {"SERVER=;UID=x", {"", "0", "", "x", "", "", ""}},
      {"pwd=MiXeD;PASSWORD=other", {"localhost", "0", "", "root", "MiXeD", "", ""}},
      {"STMTINIT=SET a=1;STMT=SET b=2", {"localhost", "0", "", "root", "", "SET b=2", ""}},
      {"server=a;SERVER=b", {"a", "0", "", "root", "", "", ""}},
      {" Port = 3307;LOG_QUERY=1", {"localhost", " 3307", "", "root", "", "", "1"}},
      {"PWD= spaced ", {"localhost", "0", "", "root", " spaced ", "", ""}},
      // Keys are whole keys: a key's name inside a value or a longer key changes nothing.
      {"XSERVER=a", {"localhost", "0", "", "root", "", "", ""}},
      {"PWD=xSERVER=host2;UID=u", {"localhost", "0", "", "u", "xSERVER=host2", "", ""}},
      {"DATABASE=SERVER=evil", {"localhost", "0", "SERVER=evil", "root", "", "", ""}},
  };
  for (const Case& t : cases) EXPECT_EQ(params(c->__GetParamConnStr(t.text)), t.expected) << t.text;
  EXPECT_EQ(params(Send(Usual(c), "__GETPARAMCONNSTR", {Usual("SERVER=z")}).asArray())[0], "z");
}

TEST(ConnectionSettings, OptionTable) {
  Usual c = CreateInstance("ADOCONNECTION");
  auto set = [&](int32_t option, Usual value) {
    return Send(c, "__OPTIONS", {Usual(option), value}).asLogic();
  };
  auto get = [&](int32_t option) { return Access(c, "__OPTIONS", {Usual(option)}); };

  EXPECT_EQ(get(7), Usual(""));
  EXPECT_EQ(get(20), Usual(int32_t(0)));
  EXPECT_TRUE(set(7, Usual(" cp1251 ")));
  EXPECT_EQ(get(7), Usual("cp1251"));
  struct Refused {
    int32_t option;
    Usual value;
  };
  const Refused refused[] = {{7, Usual(int32_t(1))}, {20, Usual("1")},        {20, Usual(1.0)},
                             {3, Usual("x")},        {24, Usual(int32_t(1))}, {20, Usual(uint32_t(1))}};
  for (const Refused& r : refused)
    EXPECT_FALSE(set(r.option, r.value)) << r.option << " " << AsString(r.value);
  EXPECT_TRUE(set(20, Usual(int32_t(1))));
  EXPECT_EQ(get(20), Usual(int32_t(1)));
  EXPECT_TRUE(get(24).isNil());
  EXPECT_TRUE(get(5).isNil());
  EXPECT_EQ(get(7), Usual("cp1251")) << "refused values change nothing";
}

TEST(ConnectionSettings, DestroyDropsTheSettingsItOwns) {
  auto c = New<AdoConnection>();
  c->ConnectionString("SERVER=x");
  c->DefaultDatabase("db");
  c->Provider("p");
  c->__Options(7, Usual("latin1"));
  c->Destroy();
  EXPECT_EQ(c->ConnectionString(), "");
  EXPECT_EQ(c->DefaultDatabase(), "");
  EXPECT_EQ(c->Provider(), "");
  EXPECT_FALSE(c->Errors());
  EXPECT_FALSE(c->Properties());
  EXPECT_TRUE(c->__Options(7).isNil());
  EXPECT_FALSE(c->__Options(7, Usual("x")));
  c->Destroy();
}

// A number too wide for the parameter raises the conversion error instead of wrapping round.
TEST(ConnectionSettings, LateBoundAssignRaisesInsteadOfWrapping) {
  const Usual connection(New<AdoConnection>());
  const int32_t level = IVarGet(connection, "ISOLATIONLEVEL").asLong();
  for (const Usual& wide : {Usual(int64_t(4294967552)), Usual(4294967552.0), Usual(int64_t(-4294967040))}) {
    EXPECT_TRUE(CatchRuntimeError([&] { IVarPut(connection, "ISOLATIONLEVEL", wide); }))
        << AsString(wide) << " is no LONG";
    EXPECT_EQ(IVarGet(connection, "ISOLATIONLEVEL").asLong(), level) << AsString(wide);
  }
  EXPECT_EQ(IVarPut(connection, "ISOLATIONLEVEL", Usual(int64_t(256))).asLong(), 256);
  EXPECT_EQ(IVarPut(connection, "ISOLATIONLEVEL", Usual(4096.0)).asLong(), 4096);

  const int32_t timeout = IVarGet(connection, "CONNECTIONTIMEOUT").asLong();
  EXPECT_TRUE(CatchRuntimeError([&] {
    IVarPut(connection, "CONNECTIONTIMEOUT", Usual(int64_t(4294967326)));
  })) << "a DWORD parameter wrapped 2^32 + 30 into 30";
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asLong(), timeout);
  IVarPut(connection, "CONNECTIONTIMEOUT", Usual(int64_t(4000000000)));
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asDWord(), 4000000000u);
  IVarPut(connection, "CONNECTIONTIMEOUT", Usual(30.0));
  EXPECT_EQ(IVarGet(connection, "CONNECTIONTIMEOUT").asDWord(), 30u);
}
