// Built against an installed adomysql (scripts/install-test.sh), once through find_package and
// once through pkg-config. Needs no server: it checks that the headers are complete in their
// installed layout, that the library links, and that its classes registered themselves by name
// when it was loaded. Prints one line per check and exits non-zero at the first that fails.

#include <cstdio>
#include <string>

#include "adomysql.h"

namespace {

int failures = 0;

void check(const char* what, const std::string& got, const std::string& expected) {
  std::printf("%s: %s\n", what, got.c_str());
  if (got != expected) {
    std::fprintf(stderr, "%s: expected \"%s\"\n", what, expected.c_str());
    ++failures;
  }
}

}  // namespace

int main() {
  // Early bound: a C++ object made through the runtime.
  auto early = host::New<AdoDateTime>(host::Usual("2024-02-29 13:45:06"));
  check("early-bound AsSQLString", early->AsSQLString(), "2024-02-29 13:45:06");

  // Late bound: the class found by its name, a method called by its name.
  host::Usual late = host::CreateInstance("AdoDateTime", {host::Usual(host::Date::fromYMD(1999, 12, 31)),
                                                          host::Usual("23:59:59")});
  check("late-bound AsSQLString", host::Send(late, "AsSQLString").asString(), "1999-12-31 23:59:59");

  // A class of the connection layer, known by name without a server.
  host::Usual rs = host::CreateInstance("AdoRecordSet");
  check("AdoRecordSet is an AdoAdo", host::IsInstanceOf(rs, "AdoAdo") ? "yes" : "no", "yes");
  check("closed recordset State", std::to_string(host::Send(rs, "State").asLong()), "0");

  return failures == 0 ? 0 : 1;
}
