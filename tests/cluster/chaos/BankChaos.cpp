// The bank under node deaths: threads move money between accounts through one pool over the
// three nodes of the cluster (loadbalance, Galera check on), each transfer in an explicit
// transaction that also writes a row of its own and two ledger entries, while another thread
// kills a random node with SIGKILL every few seconds and starts it again. At the end, on every
// node, nothing may be lost, doubled or half there:
//   - the total balance is what it was;
//   - every account's balance is its opening balance plus its ledger entries;
//   - a transfer is there with both its entries, or not at all;
//   - every transfer the library reported committed is there; none it reported failed is;
//     one whose outcome it reported unknown is there whole or not at all;
//   - no caller waited for a connection past the pool's wait time; the pool is back to its size.
//
//   bank_chaos SECONDS [KILL_EVERY_SECONDS]
//
// Needs the cluster's settings (eval "$(scripts/cluster.sh env)") and the cluster script, whose
// path is built in (PROJECT_SOURCE_DIR). Prints, last, one line
// "committed=N failed=N unknown=N kills=N"; exits 0 only when every invariant held.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adomysql.h"

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kAccounts = 100;
constexpr int64_t kOpening = 1000;
constexpr int32_t kWaitTimeout = 15000;  // milliseconds a transfer may wait for a connection

struct Settings {
  std::vector<int> ports;
  std::string user, password;
};

// The error number of a description "Error: NNNN\r\n…"; 0 for another text.
int errorNumber(const std::string& description) {
  if (description.rfind("Error: ", 0) != 0) return 0;
  return std::atoi(description.c_str() + 7);
}

std::string lastError(AdoConnection& c) {
  const Ref<AdoErrors> errors = c.Errors();
  if (!errors || errors->Count() == 0) return "";
  return AsString(IVarGet(errors->Item(errors->Count() - 1 + AdoCollectionBase().asLong()), "DESCRIPTION"));
}

int32_t errorCount(AdoConnection& c) { return c.Errors() ? c.Errors()->Count() : 0; }

// Runs a statement; false (the error's number in *number) when it recorded an error.
bool run(AdoConnection& c, const std::string& sql, int* number = nullptr) {
  const int32_t before = errorCount(c);
  c.Execute(sql);
  if (errorCount(c) == before) return true;
  if (number) *number = errorNumber(lastError(c));
  return false;
}

std::string value(AdoConnection& c, const std::string& sql) {
  const auto rs = dynamic_ref_cast<AdoRecordSet>(c.Execute(sql));
  if (!rs || rs->EoF()) return "<none>";
  std::string text(rs->FieldText(1).value_or("NULL"));
  rs->Close();
  return text;
}

Ref<AdoConnection> node(const Settings& s, int n, const std::string& extra = "") {
  auto c = New<AdoConnection>();
  c->Open(Usual("SERVER=127.0.0.1;PORT=" + std::to_string(s.ports[std::size_t(n - 1)]) + extra), Usual(s.user),
          Usual(s.password));
  return c;
}

bool cluster(const std::string& command) {
  const std::string line =
      std::string("bash ") + PROJECT_SOURCE_DIR + "/scripts/cluster.sh " + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// What the library reported of each transfer.
struct Outcomes {
  std::mutex mutex;
  std::set<int64_t> committed, failed, unknown;
  std::map<int, int> failedBy;  // error number -> count
  int64_t slowestWaitMs = 0;
  int overlongWaits = 0;
};

void worker(int index, AdoConnectionPool& pool, Outcomes& out, const std::atomic<bool>& stop) {
  std::minstd_rand random(unsigned(index) * 7919u + 17u);
  std::uniform_int_distribution<int> account(1, kAccounts), amount(1, 50);
  for (int64_t serial = 0; !stop; ++serial) {
    const int64_t id = int64_t(index) << 40 | serial;
    const int from = account(random);
    int to = account(random);
    if (to == from) to = to % kAccounts + 1;
    const int sum = amount(random);

    const auto asked = Clock::now();
    AdoConnectionLease lease = pool.Lease();
    const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    {
      const std::lock_guard lock(out.mutex);
      out.slowestWaitMs = std::max(out.slowestWaitMs, waited);
      if (waited > kWaitTimeout + 2000) ++out.overlongWaits;
    }
    if (!lease) {
      const std::lock_guard lock(out.mutex);
      out.failed.insert(id);
      ++out.failedBy[-1];  // no connection within the wait time
      continue;
    }
    AdoConnection& c = *lease;
    int number = 0;
    const int32_t before = errorCount(c);
    c.BeginTrans();
    bool ok = errorCount(c) == before;
    if (!ok) number = errorNumber(lastError(c));
    ok = ok && run(c, "UPDATE accounts SET balance = balance - " + std::to_string(sum) + " WHERE id = " + std::to_string(from), &number);
    ok = ok && run(c, "UPDATE accounts SET balance = balance + " + std::to_string(sum) + " WHERE id = " + std::to_string(to), &number);
    ok = ok && run(c, "INSERT INTO transfers VALUES (" + std::to_string(id) + ", " + std::to_string(from) + ", " +
                          std::to_string(to) + ", " + std::to_string(sum) + ")", &number);
    ok = ok && run(c, "INSERT INTO entries VALUES (" + std::to_string(id) + ", " + std::to_string(from) + ", " +
                          std::to_string(-sum) + "), (" + std::to_string(id) + ", " + std::to_string(to) + ", " +
                          std::to_string(sum) + ")", &number);
    bool unknown = false;
    if (ok) {
      const int32_t beforeCommit = errorCount(c);
      c.CommitTrans();
      if (errorCount(c) != beforeCommit) {
        ok = false;
        number = errorNumber(lastError(c));
        // The link went with the commit on its way: the server may have committed it.
        unknown = number == 2013 || number == 2006 || number == 2055;
      }
    } else {
      const int32_t beforeRollback = errorCount(c);
      c.RollbackTrans();
      (void)beforeRollback;
    }
    const std::lock_guard lock(out.mutex);
    if (ok)
      out.committed.insert(id);
    else if (unknown)
      out.unknown.insert(id);
    else {
      out.failed.insert(id);
      ++out.failedBy[number];
    }
  }
}

void killer(const Settings& s, std::chrono::seconds every, const std::atomic<bool>& stop, int& kills) {
  std::minstd_rand random(4711);
  std::uniform_int_distribution<int> pick(1, int(s.ports.size()));
  while (!stop) {
    const auto next = Clock::now() + every;
    const int n = pick(random);
    if (cluster("kill " + std::to_string(n))) ++kills;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Back before the next: two of three nodes keep the cluster primary.
    for (int tries = 0; tries < 3 && !cluster("restart " + std::to_string(n)); ++tries) {
    }
    while (!stop && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bank_chaos SECONDS [KILL_EVERY_SECONDS]\n");
    return 2;
  }
  const auto seconds = std::chrono::seconds(std::atoi(argv[1]));
  const auto every = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 5);
  Settings s;
  const char* ports = std::getenv("CLUSTER_PORTS");
  const char* user = std::getenv("CLUSTER_ADMIN_USER");
  const char* password = std::getenv("CLUSTER_ADMIN_PASSWORD");
  if (!ports || !user || !password) {
    std::fprintf(stderr, "bank_chaos: no cluster settings: eval \"$(scripts/cluster.sh env)\" first\n");
    return 2;
  }
  std::istringstream in(ports);
  for (int port; in >> port;) s.ports.push_back(port);
  s.user = user;
  s.password = password;

  // The bank, opened on node 1.
  {
    auto c = node(s, 1);
    if (c->State() != 1) {
      std::fprintf(stderr, "bank_chaos: node 1: %s\n", lastError(*c).c_str());
      return 1;
    }
    std::string accounts = "INSERT INTO bank.accounts VALUES ";
    for (int i = 1; i <= kAccounts; ++i)
      accounts += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(kOpening) + ")";
    for (const std::string& sql :
         {std::string("CREATE DATABASE IF NOT EXISTS bank"), std::string("DROP TABLE IF EXISTS bank.accounts, bank.transfers, bank.entries"),
          std::string("CREATE TABLE bank.accounts (id INT PRIMARY KEY, balance BIGINT NOT NULL)"),
          std::string("CREATE TABLE bank.transfers (id BIGINT PRIMARY KEY, from_id INT, to_id INT, amount INT)"),
          std::string("CREATE TABLE bank.entries (transfer_id BIGINT, account INT, delta INT, PRIMARY KEY (transfer_id, account))"),
          accounts})
      if (!run(*c, sql)) {
        std::fprintf(stderr, "bank_chaos: %s: %s\n", sql.c_str(), lastError(*c).c_str());
        return 1;
      }
    c->Close();
  }

  std::string servers;
  for (int port : s.ports) servers += (servers.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
  auto pool = New<AdoConnectionPool>();
  pool->MinSize(2);
  pool->MaxSize(kThreads);
  pool->WaitTimeout(kWaitTimeout);
  pool->CheckDelay(200);
  const std::string connection = "SERVER=" + servers +
                                 ";DATABASE=bank;NODE_CHOICE=loadbalance;GALERA_CHECK=1;NODE_ASIDE=5;"
                                 "STMT=SET/**/SESSION/**/wsrep_sync_wait=1";
  if (!pool->Open(Usual(connection), Usual(s.user), Usual(s.password))) {
    std::fprintf(stderr, "bank_chaos: the pool did not open\n");
    return 1;
  }

  Outcomes out;
  std::atomic<bool> stop{false};
  int kills = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i, std::ref(*pool), std::ref(out), std::cref(stop));
  std::thread chaos(killer, std::cref(s), every, std::cref(stop), std::ref(kills));
  std::this_thread::sleep_for(seconds);
  stop = true;
  for (std::thread& t : threads) t.join();
  chaos.join();

  bool held = true;
  const auto broken = [&](const std::string& what) {
    held = false;
    std::fprintf(stderr, "bank_chaos: BROKEN: %s\n", what.c_str());
  };
  if (out.overlongWaits) broken(std::to_string(out.overlongWaits) + " callers waited past the pool's wait time");
  if (pool->InUse() != 0) broken("the pool still lends " + std::to_string(pool->InUse()) + " connections");
  if (pool->Waiting() != 0) broken(std::to_string(pool->Waiting()) + " callers still wait");
  pool->Close();

  // Every node back and synced, then each checked.
  for (std::size_t n = 1; n <= s.ports.size(); ++n) cluster("restart " + std::to_string(n));
  for (int n = 1; n <= int(s.ports.size()); ++n) {
    const std::string on = "node " + std::to_string(n) + ": ";
    Ref<AdoConnection> c;
    for (int tries = 0; tries < 120; ++tries) {
      c = node(s, n, ";DATABASE=bank;STMT=SET/**/SESSION/**/wsrep_sync_wait=15");
      if (c->State() == 1 && value(*c, "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                                       "VARIABLE_NAME = 'wsrep_local_state'") == "4")
        break;
      c->Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (c->State() != 1) {
      broken(on + "does not come back: " + lastError(*c));
      continue;
    }
    const std::string total = value(*c, "SELECT SUM(balance) FROM accounts");
    if (total != std::to_string(kAccounts * kOpening)) broken(on + "the total balance is " + total);
    const std::string drift = value(*c,
        "SELECT COUNT(*) FROM accounts a LEFT JOIN (SELECT account, SUM(delta) AS moved FROM entries GROUP BY account) e "
        "ON e.account = a.id WHERE a.balance <> " + std::to_string(kOpening) + " + COALESCE(e.moved, 0)");
    if (drift != "0") broken(on + drift + " accounts differ from their ledger");
    const std::string halves = value(*c,
        "SELECT COUNT(*) FROM (SELECT t.id FROM transfers t LEFT JOIN entries e ON e.transfer_id = t.id GROUP BY t.id "
        "HAVING COUNT(e.account) <> 2 OR SUM(e.delta) <> 0) x");
    const std::string orphans = value(*c,
        "SELECT COUNT(*) FROM entries e LEFT JOIN transfers t ON t.id = e.transfer_id WHERE t.id IS NULL");
    if (halves != "0" || orphans != "0") broken(on + halves + " transfers half there, " + orphans + " entries without one");

    std::set<int64_t> present;
    if (const auto rs = dynamic_ref_cast<AdoRecordSet>(c->Execute("SELECT id FROM transfers"))) {
      for (; !rs->EoF(); rs->Skip()) present.insert(std::atoll(std::string(rs->FieldText(1).value_or("0")).c_str()));
      rs->Close();
    }
    int missing = 0, resurrected = 0;
    for (int64_t id : out.committed) missing += present.count(id) ? 0 : 1;
    for (int64_t id : out.failed) resurrected += present.count(id) ? 1 : 0;
    if (missing) broken(on + std::to_string(missing) + " transfers reported committed are missing");
    if (resurrected) broken(on + std::to_string(resurrected) + " transfers reported failed are there");
    const std::size_t expected = out.committed.size();
    if (present.size() < expected || present.size() > expected + out.unknown.size())
      broken(on + std::to_string(present.size()) + " transfers for " + std::to_string(expected) + " committed and " +
             std::to_string(out.unknown.size()) + " unknown");
    c->Close();
  }

  std::string kinds;
  for (const auto& [number, count] : out.failedBy)
    kinds += " " + (number < 0 ? std::string("no-connection") : std::to_string(number)) + ":" + std::to_string(count);
  std::printf("failed by error:%s\nslowest wait for a connection: %lld ms\n", kinds.empty() ? " none" : kinds.c_str(),
              static_cast<long long>(out.slowestWaitMs));
  std::printf("committed=%zu failed=%zu unknown=%zu kills=%d\n", out.committed.size(), out.failed.size(),
              out.unknown.size(), kills);
  return held ? 0 : 1;
}
