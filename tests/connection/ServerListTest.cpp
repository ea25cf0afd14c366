// How SERVER and PORT name the servers Open tries: one host as written, or a list.

#include <gtest/gtest.h>

#include "connection/ServerList.h"

namespace {

struct Case {
  const char* server;
  const char* port;
  std::vector<HostPort> expected;  // empty: refused
};

TEST(ServerList, OneHostIsTakenAsWrittenAndAListSplitIntoHostsWithTheirPorts) {
  const Case cases[] = {
      // One host: as Open has always taken it, an IPv6 address's colons and all.
      {"db1", "3307", {{"db1", 3307}}},
      {"db1", "", {{"db1", 0}}},
      {"db1", "3307x", {{"db1", 3307}}},
      {"LocalHost", "3307", {{"localhost", 0}}},
      {"::1", "3307", {{"::1", 3307}}},
      {"127.0.0.1:4401", "", {{"127.0.0.1:4401", 0}}},
      {"", "3306", {{"", 3306}}},
      {"db1", "65536", {}},
      {"db1", "-1", {}},
      // A list: each host's own port, else PORT's.
      {"127.0.0.1:4401,127.0.0.1:4402,127.0.0.1:4403", "",
       {{"127.0.0.1", 4401}, {"127.0.0.1", 4402}, {"127.0.0.1", 4403}}},
      {"a,b:4402", "3306", {{"a", 3306}, {"b", 4402}}},
      {"[::1]:4401,[fe80::1],::1", "3306", {{"::1", 4401}, {"fe80::1", 3306}, {"::1", 3306}}},
      {"localhost:4401,LOCALHOST,db", "3306", {{"localhost", 0}, {"localhost", 0}, {"db", 3306}}},
      // PORT that is not a port matters only to a host that takes it.
      {"a:1,b:2", "70000", {{"a", 1}, {"b", 2}}},
      {"a:1,b", "70000", {}},
      // Every entry must name a host and, when it has one, a whole port.
      {"a,,b", "", {}},
      {",a", "", {}},
      {"a,", "", {}},
      {"a:,b", "", {}},
      {":1,b", "", {}},
      {"a:x,b", "", {}},
      {"a:1x,b", "", {}},
      {"a:70000,b", "", {}},
      {"a:-1,b", "", {}},
      {"[::1,b", "", {}},
      {"[]:1,b", "", {}},
      {"[::1]x,b", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " / PORT=" + c.port);
    const auto list = ParseServerList(c.server, c.port);
    if (c.expected.empty()) {
      EXPECT_FALSE(list.has_value());
      continue;
    }
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), c.expected.size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ((*list)[i].host, c.expected[i].host) << i;
      EXPECT_EQ((*list)[i].port, c.expected[i].port) << i;
    }
  }
}

TEST(ServerList, AddressTextBracketsAnIPv6Host) {
  EXPECT_EQ(HostPortText("127.0.0.1", 4401), "127.0.0.1:4401");
  EXPECT_EQ(HostPortText("::1", 3306), "[::1]:3306");
}

}  // namespace
