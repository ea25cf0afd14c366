#pragma once
// Data servers over small tables on the throwaway server, the clients that bind to them, and
// values and notifications written out as short texts so that tables of cases stay readable.

#include <cstdio>
#include <string>
#include <vector>

#include "recordset/RecordSetFixture.h"
#include "server/AdoServer.h"

namespace svtest {

// A value with its kind: NIL, 'text', 12 (LONG), 12i64 (INT64), F12.50(10,2) (FLOAT with its
// display length and decimals), D2006-05-04 or D{} (the empty date), .T., #NAME, {a, b},
// <CLASS> for an object and NULL_OBJECT for "no object".
inline std::string show(const host::Usual& v) {
  using host::UsualType;
  switch (v.type()) {
    case UsualType::Nil:
      return "NIL";
    case UsualType::Long:
      return std::to_string(v.asLong());
    case UsualType::Int64:
      return std::to_string(v.asInt64()) + "i64";
    case UsualType::DWord:
      return std::to_string(v.asDWord()) + "dw";
    case UsualType::Float: {
      char text[64];
      std::snprintf(text, sizeof text, "F%.*f(%d,%d)", v.floatDecimals(), v.asFloat(), v.floatLength(),
                    v.floatDecimals());
      return text;
    }
    case UsualType::Date: {
      const host::Date d = v.asDate();
      if (d.isEmpty()) return "D{}";
      char text[32];
      std::snprintf(text, sizeof text, "D%04d-%02d-%02d", d.year(), d.month(), d.day());
      return text;
    }
    case UsualType::String:
      return "'" + v.asString() + "'";
    case UsualType::Logic:
      return v.asLogic() ? ".T." : ".F.";
    case UsualType::Symbol:
      return "#" + v.asSymbol().text();
    case UsualType::Array: {
      std::string out = "{";
      for (const host::Usual& e : v.asArray()) out += (out.size() > 1 ? ", " : "") + show(e);
      return out + "}";
    }
    case UsualType::Object: {
      host::Object* o = v.objectBorrowed();
      return o ? "<" + o->classInfo().name().text() + ">" : "NULL_OBJECT";
    }
    default:
      return "kind " + std::to_string(int(v.type()));
  }
}

// The notifications as "A:2 A:1(#COMMIT) A:3(2)": each description shown in parentheses unless
// it is NIL.
inline std::string transcript(const std::vector<rstest::Heard>& heard) {
  std::string out;
  for (const rstest::Heard& h : heard) {
    if (!out.empty()) out += ' ';
    out += h.client + ':' + std::to_string(h.code);
    if (!h.description.isNil()) out += '(' + show(h.description) + ')';
  }
  return out;
}

}  // namespace svtest

class ServerFixture : public RecordSetTest {
 protected:
  // A server opened on the fixture's connection with the remaining arguments of Init, expected
  // to be open.
  host::Ref<AdoServer> serve(const std::string& sql, const host::Usual& cursorType = {},
                             const host::Usual& lockType = {}, const host::Usual& options = {},
                             const host::Usual& longNames = {}) {
    auto server =
        host::New<AdoServer>(host::Usual(sql), host::Usual(conn), cursorType, lockType, options, longNames);
    EXPECT_TRUE(server->Used()) << sql << ": " << lastError(*conn);
    return server;
  }

  // Registers clients named by the letters, all writing to `journal`.
  std::vector<host::Ref<rstest::RecordingClient>> bind(AdoServer& server, const std::string& names) {
    std::vector<host::Ref<rstest::RecordingClient>> out;
    for (char n : names) {
      out.push_back(client(std::string(1, n), &journal));
      EXPECT_TRUE(server.RegisterClient(host::Usual(out.back())));
    }
    return out;
  }

  std::string heard() const { return svtest::transcript(journal); }

  // The ID of the server's current row, after checking that NAME belongs to the same row
  // (tables made by makeRows); 0 when there is no current row.
  static int32_t idAt(AdoServer& server) {
    const host::Usual id = server.FIELDGET("ID");
    if (server.EoF() || id.isNil()) return 0;
    EXPECT_EQ(svtest::show(server.FIELDGET("NAME")), "'row" + std::to_string(id.asLong()) + "'");
    return id.asLong();
  }

  // The IDs of every row, in the order the server delivers them: a walk from the top without
  // notifications. Needs a cursor that is not forward-only; ends at EOF.
  static std::vector<int32_t> ids(AdoServer& server) {
    std::vector<int32_t> out;
    server.SuspendNotification();
    server.GoTop();
    for (int guard = 0; !server.EoF() && guard < 1000; ++guard) {
      out.push_back(idAt(server));
      server.Skip(1);
    }
    server.ResetNotification();
    return out;
  }

  std::vector<rstest::Heard> journal;
};
