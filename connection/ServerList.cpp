#include "connection/ServerList.h"

#include <algorithm>
#include <charconv>

#include "host/Text.h"

using namespace host;

namespace {

// "localhost" in any case: the client library takes only the lower-case name as "use the local
// socket". Compared as text, so a host name from outside is not kept as a symbol.
bool isLocalHost(std::string_view host) {
  static constexpr std::string_view kLocal = "LOCALHOST";
  return host.size() == kLocal.size() && std::equal(host.begin(), host.end(), kLocal.begin(),
                                                    [](char a, char b) { return UpperChar(a) == b; });
}

// PORT as Open has always read it: the number its text starts with, 0 when it starts with none.
std::optional<uint32_t> portOf(std::string_view text) {
  const double port = Val(text).asFloat();
  if (!(port >= 0 && port <= 65535)) return std::nullopt;
  return uint32_t(port);
}

// A port written after a host in a list: digits only, nothing else accepted.
std::optional<uint32_t> listedPort(std::string_view digits) {
  uint32_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port > 65535)
    return std::nullopt;
  return port;
}

// An address; none when it needs PORT's port and PORT is not a port.
std::optional<HostPort> address(std::string host, std::optional<uint32_t> port) {
  if (isLocalHost(host)) return HostPort{"localhost", 0};
  if (!port) return std::nullopt;
  return HostPort{std::move(host), *port};
}

// One entry of a list: "[v6]:port", "[v6]", "host:port" (one colon) or a host alone (an IPv6
// address without brackets has several colons and no port).
std::optional<HostPort> listEntry(std::string_view entry, std::optional<uint32_t> defaultPort) {
  if (entry.empty()) return std::nullopt;
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string_view host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (rest.empty()) return address(std::string(host), defaultPort);
    if (rest.front() != ':') return std::nullopt;
    return address(std::string(host), listedPort(rest.substr(1)));
  }
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos)
    return address(std::string(entry), defaultPort);
  if (colon == 0) return std::nullopt;
  return address(std::string(entry.substr(0, colon)), listedPort(entry.substr(colon + 1)));
}

}  // namespace

std::optional<std::vector<HostPort>> ParseServerList(std::string_view server, std::string_view portText) {
  if (server.find(',') == std::string_view::npos) {
    if (isLocalHost(server)) return std::vector<HostPort>{{"localhost", 0}};
    const std::optional<uint32_t> port = portOf(portText);
    if (!port) return std::nullopt;
    return std::vector<HostPort>{{std::string(server), *port}};
  }
  const std::optional<uint32_t> defaultPort = portOf(portText);
  std::vector<HostPort> list;
  for (std::size_t start = 0;;) {
    const std::size_t comma = std::min(server.find(',', start), server.size());
    // A PORT that is not a port is wrong only for a host that would take it.
    std::optional<HostPort> entry = listEntry(server.substr(start, comma - start), defaultPort);
    if (!entry) return std::nullopt;
    list.push_back(std::move(*entry));
    if (comma == server.size()) break;
    start = comma + 1;
  }
  return list;
}

std::string HostPortText(std::string_view host, uint32_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (v6) text += '[';
  text += host;
  if (v6) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}
