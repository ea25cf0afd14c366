#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on 127.0.0.1, for the cluster tests and for trying the
# library against a distributed server by hand.
#
#   scripts/cluster.sh start        install what is missing, create (first time) and start the
#                                   three nodes, one after another; no-op for a running node
#   scripts/cluster.sh stop         stop every node (by its own pid); keeps folders and ports
#   scripts/cluster.sh env          print `export` lines: CLUSTER_PORTS, CLUSTER_SOCKETS (node 1
#                                   first, blank-separated), CLUSTER_ADMIN_USER, CLUSTER_ADMIN_PASSWORD
#   scripts/cluster.sh status       each node's state and the cluster's size; exit 3 if one is down
#   scripts/cluster.sh kill N       end node N (1-3) at once with SIGKILL
#   scripts/cluster.sh restart N    start node N again; it rejoins through a state transfer
#   scripts/cluster.sh destroy      stop every node and remove the cluster's folder
#
# The cluster lives in one folder (ADOMYSQL_CLUSTER_DIR, default /tmp/adomysql-cluster): per node
# its data, socket, pid file and log, and a file of the ports chosen on the first start (client,
# group communication, incremental and full state transfer for each node, all on 127.0.0.1).
# State transfer uses mariadb-backup: rsync cannot enter the 0700 data folders when the server
# runs as root. Nodes are addressed only by their own pids, never by process name, so other
# servers on the machine are left alone.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIR=${ADOMYSQL_CLUSTER_DIR:-/tmp/adomysql-cluster}
case $DIR in /*) ;; *) DIR=$PWD/$DIR ;; esac
NODES=(1 2 3)
PROVIDER=/usr/lib/galera/libgalera_smm.so
# The one place the cluster account's password is set (a setting, like the test server's).
ADMIN_USER=cluster_admin
ADMIN_PASSWORD=${ADOMYSQL_CLUSTER_PASSWORD:-adomysql-Cluster-pw1}
READY_TIMEOUT_S=${ADOMYSQL_CLUSTER_READY_TIMEOUT:-120}

SAY_AS=cluster
. "$ROOT/scripts/lib/mariadb.sh"  # MARIADBD, INSTALL_DB, CLIENT, AS_USER, say, die

node_dir() { echo "$DIR/n$1"; }
socket_of() { echo "$(node_dir "$1")/mysqld.sock"; }
pid_file() { echo "$(node_dir "$1")/server.pid"; }

# Ports: four a node, chosen once and kept in $DIR/ports ("client gcomm ist sst" per line).
. "$ROOT/scripts/lib/ports.sh"  # port_in_use
choose_ports() {
  local low=32768 base tries port ok n
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  for ((tries = 0; tries < 200; tries++)); do
    # Twelve consecutive ports below the kernel's ephemeral range.
    base=$((10000 + (RANDOM * 32768 + RANDOM) % (low - 10000 - 20)))
    ok=1
    for ((port = base; port < base + 12; port++)); do
      if port_in_use "$port"; then
        ok=0
        break
      fi
    done
    if [ $ok = 1 ]; then
      : >"$DIR/ports"
      for n in "${NODES[@]}"; do
        echo "$((base + 4 * (n - 1))) $((base + 4 * (n - 1) + 1)) $((base + 4 * (n - 1) + 2)) $((base + 4 * (n - 1) + 3))" \
          >>"$DIR/ports"
      done
      return 0
    fi
  done
  die "no twelve free ports found"
}
ports_of() { sed -n "${1}p" "$DIR/ports"; }
client_port() { ports_of "$1" | cut -d' ' -f1; }
gcomm_port() { ports_of "$1" | cut -d' ' -f2; }

node_pid() {
  local pid
  pid=$(cat "$(pid_file "$1")" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ -d "/proc/$pid" ] &&
    ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null || return 1
  echo "$pid"
}

root_sql() {
  local n=$1
  shift
  "$CLIENT" --no-defaults --socket="$(socket_of "$n")" -uroot --batch --skip-column-names "$@"
}

# Until the node says it is synced with the cluster; launched is the pid it was started with (its
# pid file comes only later).
wait_ready() {
  local n=$1 launched=$2 i size
  for ((i = 0; i < READY_TIMEOUT_S * 5; i++)); do
    kill -0 "$launched" 2>/dev/null || die "node $n ended while starting; see $(node_dir "$n")/error.log"
    if size=$(root_sql "$n" -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null) &&
      [[ $size == *Synced* ]]; then
      return 0
    fi
    sleep 0.2
  done
  die "node $n not synced after ${READY_TIMEOUT_S} s; see $(node_dir "$n")/error.log"
}

start_node() {
  local n=$1 new=${2:-} d client gcomm ist sst addresses="" m
  d=$(node_dir "$n")
  if node_pid "$n" >/dev/null; then
    say "node $n already running"
    return 0
  fi
  read -r client gcomm ist sst <<<"$(ports_of "$n")"
  for m in "${NODES[@]}"; do addresses+="${addresses:+,}127.0.0.1:$(gcomm_port "$m")"; done
  mkdir -p "$d"
  chmod 0700 "$d"
  if [ ! -d "$d/data/mysql" ]; then
    "$INSTALL_DB" --no-defaults "${AS_USER[@]}" --datadir="$d/data" --auth-root-authentication-method=normal \
      --skip-test-db >"$d/install.log" 2>&1 || die "mariadb-install-db failed for node $n; see $d/install.log"
  fi
  local args=(--no-defaults "${AS_USER[@]}" --datadir="$d/data" --socket="$(socket_of "$n")"
    --pid-file="$(pid_file "$n")" --port="$client" --bind-address=127.0.0.1 --log-error="$d/error.log"
    --innodb-log-file-size=16M --skip-name-resolve
    --wsrep-on=ON --wsrep-provider="$PROVIDER" --wsrep-cluster-name=adomysql
    --wsrep-cluster-address="gcomm://$addresses" --wsrep-node-name="n$n"
    --wsrep-node-address="127.0.0.1:$gcomm"
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm;ist.recv_addr=127.0.0.1:$ist"
    --wsrep-sst-receive-address="127.0.0.1:$sst" --wsrep-sst-method=mariabackup --wsrep-sst-auth=root:
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2)
  [ "$new" = new ] && args+=(--wsrep-new-cluster)
  # The state-transfer script reads its own settings from the server's option file: one of the
  # node's own, so that its messages land in the node's error log rather than in syslog.
  printf '[sst]\nsst-syslog=-1\n' >"$d/my.cnf"
  args=(--defaults-file="$d/my.cnf" "${args[@]:1}")
  "$MARIADBD" "${args[@]}" </dev/null >>"$d/error.log" 2>&1 &
  wait_ready "$n" $!
  say "node $n up: port $client, socket $(socket_of "$n")"
}

cmd_start() {
  bash "$ROOT/scripts/packages.sh" mariadb-server mariadb-client galera-4 mariadb-backup
  mkdir -p "$DIR"
  chmod 0700 "$DIR"
  [ -s "$DIR/ports" ] || choose_ports
  local n first=new
  # A cluster is bootstrapped by its first node only when no node runs.
  for n in "${NODES[@]}"; do node_pid "$n" >/dev/null && first=; done
  for n in "${NODES[@]}"; do
    start_node "$n" "$first"
    first=
  done
  root_sql 1 -e "CREATE USER IF NOT EXISTS '$ADMIN_USER'@'127.0.0.1' IDENTIFIED BY '$ADMIN_PASSWORD';
                 GRANT ALL PRIVILEGES ON *.* TO '$ADMIN_USER'@'127.0.0.1' WITH GRANT OPTION;" ||
    die "could not set up the cluster account"
}

stop_node() {
  local n=$1 pid i
  pid=$(node_pid "$n") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 600; i++)); do
    [ -d "/proc/$pid" ] || break
    sleep 0.1
  done
  [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  say "node $n stopped"
}

cmd_stop() {
  local n
  [ -d "$DIR" ] || return 0
  # The last node to leave is the one a later start could bootstrap from: stop it last.
  for n in 3 2 1; do stop_node "$n"; done
}

cmd_kill() {
  local n=${1:-} pid i
  [[ $n =~ ^[123]$ ]] || die "usage: $0 kill 1|2|3"
  pid=$(node_pid "$n") || {
    say "node $n is not running"
    return 0
  }
  kill -KILL "$pid"
  for ((i = 0; i < 200; i++)); do
    [ "$(ls "/proc/$pid/task" 2>/dev/null | wc -l)" -le 1 ] && ! node_pid "$n" >/dev/null && break
    sleep 0.05
  done
  rm -f "$(pid_file "$n")"
  say "node $n killed"
}

cmd_restart() {
  local n=${1:-}
  [[ $n =~ ^[123]$ ]] || die "usage: $0 restart 1|2|3"
  start_node "$n"
}

cmd_env() {
  [ -s "$DIR/ports" ] || die "no cluster in $DIR: run '$0 start' first"
  local ports="" sockets="" n
  for n in "${NODES[@]}"; do
    ports+="${ports:+ }$(client_port "$n")"
    sockets+="${sockets:+ }$(socket_of "$n")"
  done
  echo "export CLUSTER_PORTS='$ports'"
  echo "export CLUSTER_SOCKETS='$sockets'"
  echo "export CLUSTER_ADMIN_USER='$ADMIN_USER'"
  echo "export CLUSTER_ADMIN_PASSWORD='$ADMIN_PASSWORD'"
}

cmd_status() {
  local n down=0 pid
  for n in "${NODES[@]}"; do
    if pid=$(node_pid "$n"); then
      echo "node $n: running (pid $pid, port $(client_port "$n")), $(root_sql "$n" -e \
        "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)"
    else
      echo "node $n: down"
      down=1
    fi
  done
  for n in "${NODES[@]}"; do
    if node_pid "$n" >/dev/null; then
      echo "cluster size: $(root_sql "$n" -e "SHOW STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | cut -f2)"
      break
    fi
  done
  [ $down = 0 ] || exit 3
}

cmd_destroy() {
  cmd_stop
  rm -rf -- "$DIR"
  say "removed $DIR"
}

case ${1:-} in
  start) cmd_start ;;
  stop) cmd_stop ;;
  env) cmd_env ;;
  status) cmd_status ;;
  kill) cmd_kill "${2:-}" ;;
  restart) cmd_restart "${2:-}" ;;
  destroy) cmd_destroy ;;
  *)
    echo "usage: $0 start|stop|env|status|kill N|restart N|destroy" >&2
    exit 2
    ;;
esac
