#pragma once
// The servers a connection string's SERVER names, in the order Open tries them.
//
// One host is taken as written, the way the client library reads it (an IPv6 address with its
// colons included), with the port of PORT. Several hosts, separated by commas, make a list:
// Open takes the first that accepts, and a lost link moves on along it when automatic
// reconnection is on. In a list each host may carry its own port (host:port, [IPv6]:port);
// one without takes PORT's.
//
// Threads: a function of its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HostPort {
  std::string host;   // "localhost" (any letter case given) asks for the local unix socket
  uint32_t port = 0;  // 0 for localhost, whatever a port says
};

// Nullopt when a port is not a number from 0 to 65535 or a list holds an empty entry (a port
// past 65535 would be wrapped by the client library onto another port). An empty SERVER gives
// one address with an empty host, for the caller to refuse with its own text.
std::optional<std::vector<HostPort>> ParseServerList(std::string_view server, std::string_view portText);

// "host:port" for a text of the server a connection is on ("[v6]:port" for an IPv6 address).
std::string HostPortText(std::string_view host, uint32_t port);
