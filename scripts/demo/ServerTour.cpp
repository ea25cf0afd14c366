// The part of scripts/demo.sh that adosql's batch mode cannot show: a client bound to an
// AdoServer over the demo's orders, moved with the server's movers, and the result re-sorted
// with OrderBy, which rewrites the statement's ORDER BY clause.
//
//   ServerTour "SERVER=127.0.0.1;PORT=...;DATABASE=demo_shop" navigation|orderby
//
// The user and the password come from ADOMYSQL_TEST_USER and ADOMYSQL_TEST_PASSWORD, as
// scripts/db-server.sh env prints them, so that no password stands on a command line.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "adomysql.h"
#include "server/AdoServer.h"
#include "server/OrderByRewrite.h"

namespace {

// A client as an application writes one: any object that answers Notify by name. It writes down
// the codes it hears and lets every move go ahead (code 2 asks).
class Window : public host::Object {
 public:
  host::Usual NoMethod(host::Symbol name, host::Args args) override {
    if (name != host::Symbol("NOTIFY")) return host::Object::NoMethod(name, args);
    heard_ += (heard_.empty() ? "" : " ") + std::to_string(args[0].asLong());
    return true;
  }
  // What it heard since the last call.
  std::string take() { return std::exchange(heard_, {}); }

 private:
  std::string heard_;
};

std::string text(const host::Usual& v) {
  switch (v.type()) {
    case host::UsualType::Float: {
      char out[64];
      std::snprintf(out, sizeof out, "%.*f", v.floatDecimals(), v.asFloat());
      return out;
    }
    case host::UsualType::Object:  // a DATETIME column: an AdoDateTime
      return v.objectBorrowed() ? host::Send(v, "AsSQLString").asString() : "";
    default:
      return host::AsString(v);
  }
}

// Padded to a number of characters (UTF-8), so that Cyrillic names line up with Latin ones.
std::string padded(std::string s, std::size_t width) {
  std::size_t characters = 0;
  for (unsigned char c : s) characters += (c & 0xC0) != 0x80;
  if (characters < width) s.append(width - characters, ' ');
  return s;
}

void showRow(AdoServer& server, const char* what, Window& window) {
  std::printf("  %-12s row %3d of %d: order %4s  %s %7s  %s   client heard: %s\n", what, server.RecNo(),
              server.RecCount(), text(server.FIELDGET("ID")).c_str(),
              padded(text(server.FIELDGET("CUSTOMER")), 20).c_str(), text(server.FIELDGET("TOTAL")).c_str(),
              text(server.FIELDGET("ORDERED")).c_str(), window.take().c_str());
}

void showErrors(AdoConnection& conn) {
  host::Ref<AdoErrors> errors = conn.Errors();
  for (int32_t i = 1; i <= errors->Count(); ++i)
    std::fprintf(stderr, "%s\n", host::AsString(host::IVarGet(errors->Item(i), "DESCRIPTION")).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string part = argc == 3 ? argv[2] : "";
  if (part != "navigation" && part != "orderby") {
    std::fprintf(stderr, "usage: %s CONNECTION-STRING navigation|orderby\n", argv[0]);
    return 2;
  }
  const char* user = std::getenv("ADOMYSQL_TEST_USER");
  const char* password = std::getenv("ADOMYSQL_TEST_PASSWORD");

  auto conn = host::New<AdoConnection>();
  conn->Open(host::Usual(std::string(argv[1])), host::Usual(user ? user : ""), host::Usual(password ? password : ""));
  if (conn->State() != 1) {
    showErrors(*conn);
    return 1;
  }

  const std::string sql =
      "SELECT o.id, c.name AS customer, o.qty * o.unit_price AS total, o.ordered\n"
      "  FROM orders o JOIN customers c ON c.id = o.customer_id\n"
      " WHERE o.ordered >= '2023-12-01' -- the ORDER BY of a comment is no clause\n"
      " ORDER BY o.id LIMIT 200";
  auto server = host::New<AdoServer>(host::Usual(sql), host::Usual(conn));
  if (!server->Used()) {
    showErrors(*conn);
    return 1;
  }
  auto window = host::New<Window>();
  server->RegisterClient(host::Usual(window));
  std::printf("AdoServer over\n%s\n\n", sql.c_str());

  if (part == "navigation") {
    std::printf("Every move asks the bound client first (2: may I?), then commits (1) and tells it the\n"
                "outcome: 3 moved, 4 at the bottom, 5 at the top.\n");
    showRow(*server, "opened", *window);
    server->GoBottom();
    showRow(*server, "GoBottom()", *window);
    server->GoTo(100);
    showRow(*server, "GoTo(100)", *window);
    server->Skip(-3);
    showRow(*server, "Skip(-3)", *window);
    server->Skip(1);
    showRow(*server, "Skip(1)", *window);
    server->GoTop();
    showRow(*server, "GoTop()", *window);
  } else {
    // The server keeps its source and runs it with the clause replaced (RewriteOrderBy is what
    // OrderBy uses; the query log shows the statements sent). Only the statement's own ORDER BY
    // is replaced, not the words in the comment, and LIMIT stays behind the new clause. The
    // client hears 10: a new result.
    for (const char* order : {"total DESC, o.id", "c.name", ""}) {
      const bool inForce = server->OrderBy(host::Usual(order));
      std::printf("OrderBy(\"%s\") answers %s; the statement run:\n%s\n", order, inForce ? "TRUE" : "FALSE",
                  RewriteOrderBy(server->Source(), order).value_or("(refused: nothing runs)").c_str());
      showRow(*server, "first row", *window);
      server->Skip(1);
      showRow(*server, "Skip(1)", *window);
      std::printf("\n");
    }
  }

  // Close lets the clients go and frees the result.
  server->Close();
  conn->Close();
  return 0;
}
