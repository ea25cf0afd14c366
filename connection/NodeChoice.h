#pragma once
// Which server of a SERVER list a new session tries first, and which it leaves for last.
//
// NODE_CHOICE=sequential (the default) tries the servers in the order written; loadbalance
// starts each new link of the process one server further along (from a random first one), so
// that many connections (a pool's) spread evenly over the nodes that are up. Either way a server that refused, timed out or failed the Galera check is put
// aside, process-wide, for NODE_ASIDE seconds (60 unless given): it is tried after every other
// server, so that a dead node costs no connect timeout while another is up, and is still tried
// when all are down. NODE_ASIDE=0 neither puts a server aside nor passes one over.
//
// GALERA_CHECK=1: a node must report wsrep_ready ON, wsrep_local_state 4 (Synced) and
// wsrep_cluster_status Primary, in one look-up when the session is made, or it is passed over
// like a node that refused. GALERA_DONOR=1 lets a donor (state 2) serve too.
//
// Threads: the put-aside table is shared by every connection of the process, under a lock of
// its own; a NodeChoice itself is used by one thread at a time, with its link.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/ServerList.h"

struct st_mysql;

class NodeChoice {
 public:
  enum class Order { Sequential, LoadBalance };

  Order order = Order::Sequential;
  std::chrono::seconds aside{60};
  bool galeraCheck = false;
  bool donorAllowed = false;

  NodeChoice() = default;
  // From a connection string as Open reads it; none, with the reason, for a value it cannot
  // read (so that a misspelt mode never quietly means the default).
  static std::optional<NodeChoice> FromConnectionString(std::string_view text, std::string* why);

  // The positions of the servers in the order a new link tries them: the chosen order, with
  // the servers put aside moved to the end (those put aside longest ago first). With `first`,
  // that server leads whatever else (a lost link tries its own server again first).
  std::vector<std::size_t> Sequence(const std::vector<HostPort>& servers,
                                    std::optional<std::size_t> first = std::nullopt) const;

  // Marks a server as failed now, for `aside`.
  void PutAside(const HostPort& server) const;

  // With the Galera check on: the text to record when the node may not serve; none when it may
  // (or the check is off). One round trip.
  std::optional<std::string> Refusal(st_mysql* handle) const;
};
