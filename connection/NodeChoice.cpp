#include "connection/NodeChoice.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <random>

#include "connection/ClientHandles.h"
#include "connection/ConnectionStringKeys.h"

namespace {

using Clock = std::chrono::steady_clock;

// When each server (by "host:port") was put aside, and until when.
struct AsideTable {
  std::mutex mutex;
  std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> since;
};

AsideTable& asideTable() {
  static AsideTable table;
  return table;
}

std::string keyOf(const HostPort& server) { return HostPortText(server.host, server.port); }

bool readSwitch(std::string_view text, std::string_view key, bool& on, std::string* why) {
  const std::string value = ConnectionStringKeys::Value(text, key);
  if (value.empty() || value == "0" || value == "1") {
    on = value == "1";
    return true;
  }
  *why = std::string(key) + "=" + value + ": 0 or 1";
  return false;
}

}  // namespace

std::optional<NodeChoice> NodeChoice::FromConnectionString(std::string_view text, std::string* why) {
  NodeChoice choice;
  const std::string order = host::Upper(ConnectionStringKeys::Value(text, "NODE_CHOICE"));
  if (order == "LOADBALANCE") {
    choice.order = Order::LoadBalance;
  } else if (!order.empty() && order != "SEQUENTIAL") {
    *why = "NODE_CHOICE=" + ConnectionStringKeys::Value(text, "NODE_CHOICE") + ": sequential or loadbalance";
    return std::nullopt;
  }
  if (const std::string seconds = ConnectionStringKeys::Value(text, "NODE_ASIDE"); !seconds.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    if (error != std::errc() || end != seconds.data() + seconds.size() || value > 86400) {
      *why = "NODE_ASIDE=" + seconds + ": whole seconds from 0 to 86400";
      return std::nullopt;
    }
    choice.aside = std::chrono::seconds(value);
  }
  if (!readSwitch(text, "GALERA_CHECK", choice.galeraCheck, why) ||
      !readSwitch(text, "GALERA_DONOR", choice.donorAllowed, why))
    return std::nullopt;
  return choice;
}

std::vector<std::size_t> NodeChoice::Sequence(const std::vector<HostPort>& servers,
                                              std::optional<std::size_t> first) const {
  const std::size_t count = servers.size();
  std::vector<std::size_t> sequence(count);
  for (std::size_t i = 0; i < count; ++i) sequence[i] = i;
  const bool leads = first && *first < count;
  if (leads) {
    const auto at = sequence.begin() + std::ptrdiff_t(*first);
    std::rotate(sequence.begin(), at, at + 1);
  }

  // Servers still put aside go last, the longest aside first; a server whose time is over is
  // forgotten. A connection that puts none aside passes none over either.
  std::vector<Clock::time_point> asideSince(count, Clock::time_point::max());
  if (aside.count() != 0) {
    AsideTable& table = asideTable();
    const std::lock_guard lock(table.mutex);
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const auto it = table.since.find(keyOf(servers[i]));
      if (it == table.since.end()) continue;
      if (it->second.second <= now)
        table.since.erase(it);
      else
        asideSince[i] = it->second.first;
    }
  }
  // Those put aside keep their place among themselves by when they were put aside; the rest
  // (never aside: time_point::max) keep the chosen order ahead of them.
  std::stable_sort(sequence.begin() + (leads ? 1 : 0), sequence.end(), [&](std::size_t a, std::size_t b) {
    const bool aAside = asideSince[a] != Clock::time_point::max(), bAside = asideSince[b] != Clock::time_point::max();
    if (aAside != bAside) return !aAside;
    return aAside && asideSince[a] < asideSince[b];
  });
  // Spread: each new link of the process starts one further along the servers that are not
  // aside (from a random first one), so that a pool's connections fall evenly on them — and a
  // server put aside hands its share to all the others, not to its neighbour alone.
  if (order == Order::LoadBalance) {
    const auto from = sequence.begin() + (leads ? 1 : 0);
    const auto up = std::find_if(from, sequence.end(),
                                 [&](std::size_t i) { return asideSince[i] != Clock::time_point::max(); });
    if (const std::size_t n = std::size_t(up - from); n > 1) {
      static std::atomic<std::size_t> next{std::random_device{}()};
      std::rotate(from, from + std::ptrdiff_t(next.fetch_add(1, std::memory_order_relaxed) % n), up);
    }
  }
  return sequence;
}

void NodeChoice::PutAside(const HostPort& server) const {
  if (aside.count() == 0) return;
  AsideTable& table = asideTable();
  const std::lock_guard lock(table.mutex);
  const Clock::time_point now = Clock::now();
  table.since[keyOf(server)] = {now, now + aside};
}

std::optional<std::string> NodeChoice::Refusal(MYSQL* handle) const {
  if (!galeraCheck) return std::nullopt;
  static constexpr std::string_view ask =
      "SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_ready', 'wsrep_local_state', 'wsrep_cluster_status')";
  const auto failed = [&] {
    return "Error: " + std::to_string(mysql_errno(handle)) + "\r\n" + mysql_error(handle);
  };
  if (mysql_real_query(handle, ask.data(), ask.size()) != 0) return failed();
  const StoredResult answer(mysql_store_result(handle));
  if (!answer) return failed();
  std::string ready, state, cluster;
  while (MYSQL_ROW row = mysql_fetch_row(answer.get())) {
    if (!row[0] || !row[1]) continue;
    const std::string_view name = row[0];
    (name == "wsrep_ready" ? ready : name == "wsrep_local_state" ? state : cluster) = row[1];
  }
  const bool synced = state == "4" || (donorAllowed && state == "2");
  if (host::Upper(ready) == "ON" && synced && cluster == "Primary") return std::nullopt;
  // 1047 is what such a node answers statements with.
  return "Error: 1047\r\nThe node may not serve: wsrep_ready " + (ready.empty() ? "(none)" : ready) +
         ", wsrep_local_state " + (state.empty() ? "(none)" : state) + ", wsrep_cluster_status " +
         (cluster.empty() ? "(none)" : cluster) + (donorAllowed ? " (Synced or Donor wanted)" : " (Synced wanted)");
}
