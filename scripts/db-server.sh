#!/usr/bin/env bash
# A throwaway MariaDB server for the tests.
#
#   scripts/db-server.sh start     create (first time) and start the server; no-op when running
#   scripts/db-server.sh stop      stop it; keeps folder, port and socket for the next start
#   scripts/db-server.sh kill      kill -9 it, as a crash would (tests of a server that dies); start brings it back
#   scripts/db-server.sh env       print `export` lines for the tests (eval them)
#   scripts/db-server.sh destroy   stop it and remove its folder and state file
#   scripts/db-server.sh status    say whether it runs (exit 0) or not (exit 3)
#
# With ADOMYSQL_DB_SSL_DIR naming a folder made by make-test-certs.sh, the server also speaks
# TLS with the certificate there (a second server for the TLS tests, under its own
# ADOMYSQL_DB_STATE).
#
# The server lives in a folder made by `mktemp -d /tmp/adomysql-db.XXXXXX`, listens on
# 127.0.0.1 at a port chosen free on the first start, and on a unix socket in that folder. The
# folder and port are remembered in a state file (ADOMYSQL_DB_STATE, default
# /tmp/adomysql-db.state), so `stop` followed by `start` brings the server back on the same
# port, socket and data: tests use that to take the server away under open connections. Only
# `destroy` forgets them.
#
# The server is always addressed by the pid it was started with, never by process name, so
# other MariaDB servers on the machine are left alone.
set -euo pipefail

# The one place the test account's password is set.
TEST_PASSWORD=${ADOMYSQL_TEST_PASSWORD:-adomysql-Test-pw1}
TEST_USER=tester
TEST_DB=testdb
TEST_HOST=127.0.0.1

STATE=${ADOMYSQL_DB_STATE:-/tmp/adomysql-db.state}
case $STATE in /*) ;; *) STATE=$PWD/$STATE ;; esac
SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

# A loaded two-core machine can take far longer than the usual 0.2 s to get a server up.
READY_TIMEOUT_S=${ADOMYSQL_DB_READY_TIMEOUT:-60}
STOP_TIMEOUT_S=60

SAY_AS=db-server
. "$(dirname "$SCRIPT")/lib/mariadb.sh"  # MARIADBD, INSTALL_DB, CLIENT, ADMIN, AS_USER, say, die

# TLS, when asked for: the server's certificate and key, and the authority its clients use.
TLS_ARGS=()
if [ -n "${ADOMYSQL_DB_SSL_DIR:-}" ]; then
  TLS_ARGS=(--ssl-ca="$ADOMYSQL_DB_SSL_DIR/ca.pem" --ssl-cert="$ADOMYSQL_DB_SSL_DIR/server-cert.pem"
    --ssl-key="$ADOMYSQL_DB_SSL_DIR/server-key.pem")
fi

DIR=
PORT=

# Two invocations at once (say, a test restarting the server while a developer stops it) must
# not both launch a server on the same data directory: the second one would hang for 30 s on
# InnoDB's locks and overwrite the pid file.
take_lock() {
  if command -v flock >/dev/null; then
    exec 9>>"$STATE.lock"
    flock 9
  fi
}

load_state() {
  DIR=''
  PORT=''
  [ -f "$STATE" ] || return 1
  local key value
  while IFS='=' read -r key value; do
    case $key in
      dir) DIR=$value ;;
      port) PORT=$value ;;
    esac
  done <"$STATE"
  [ -n "$DIR" ] && [[ $PORT =~ ^[0-9]+$ ]] && [ -f "$DIR/.adomysql-db" ]
}

save_state() {
  printf 'dir=%s\nport=%s\n' "$DIR" "$PORT" >"$STATE.tmp"
  mv -f "$STATE.tmp" "$STATE"
}

socket_path() { echo "$DIR/mysqld.sock"; }

# A zombie answers kill -0, and a stale pid file may name a recycled pid: only a live process
# whose command line names our data directory counts as our server.
is_our_server() {
  local pid=$1 state
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  state=$(sed -n 's/^[^)]*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null) || return 1
  case $state in '' | Z | X) return 1 ;; esac
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$DIR/data"
}

is_alive() {
  local state
  state=$(sed -n 's/^[^)]*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  case $state in '' | Z | X) return 1 ;; esac
  return 0
}

# Prints the pid of the server running on $DIR, if there is one. mariadbd's own pid file is a
# second witness in case ours was lost.
server_pid() {
  local file pid
  for file in "$DIR/server.pid" "$DIR/mysqld.pid"; do
    pid=$(cat "$file" 2>/dev/null) || continue
    if is_our_server "$pid"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# port_in_use
. "$(dirname "$SCRIPT")/lib/ports.sh"

# Ports are drawn below the kernel's ephemeral range, so that between a `stop` and the next
# `start` an outgoing connection cannot be handed our port.
pick_port() {
  local low=32768 hi base=15000 i port
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  hi=$((low - 1))
  if [ "$hi" -le $((base + 100)) ]; then base=10000; fi
  if [ "$hi" -le $((base + 100)) ]; then hi=32767; fi
  for i in $(seq 1 200); do
    port=$((base + (RANDOM * 32768 + RANDOM) % (hi - base)))
    if ! port_in_use "$port"; then
      echo "$port"
      return 0
    fi
  done
  die "no free TCP port found between $base and $hi"
}

sql_string() {
  local s=${1//\\/\\\\}
  s=${s//\'/\'\'}
  printf "'%s'" "$s"
}

root_sql() {
  "$CLIENT" --no-defaults --socket="$(socket_path)" -uroot --batch --skip-column-names -e "$1"
}

# Runs on every start so that a changed ADOMYSQL_TEST_PASSWORD takes effect on a kept datadir.
setup_account() {
  local pw host sql=
  pw=$(sql_string "$TEST_PASSWORD")
  for host in localhost 127.0.0.1; do
    sql+="CREATE USER IF NOT EXISTS '$TEST_USER'@'$host' IDENTIFIED BY $pw;"
    sql+="ALTER USER '$TEST_USER'@'$host' IDENTIFIED BY $pw;"
    sql+="GRANT ALL PRIVILEGES ON *.* TO '$TEST_USER'@'$host';"
  done
  sql+="CREATE DATABASE IF NOT EXISTS \`$TEST_DB\`;"
  root_sql "$sql" || return 1
  # The tests' own route: the test account over TCP. Failing here names the problem plainly
  # instead of leaving it to the first test.
  MYSQL_PWD=$TEST_PASSWORD "$CLIENT" --no-defaults --protocol=TCP -h"$TEST_HOST" -P"$PORT" \
    -u"$TEST_USER" --batch --skip-column-names -e 'SELECT 1' "$TEST_DB" >/dev/null \
    || { say "the server is up but $TEST_USER cannot log in over TCP port $PORT"; return 1; }
}

# Launches mariadbd and waits until it answers. Returns 0 when ready, 2 when the TCP port was
# taken, 1 on any other failure.
launch() {
  local pid log=$DIR/error.log log_size=0 i t0 ticks
  [ -f "$log" ] && log_size=$(stat -c %s "$log")
  t0=$(date +%s%N)
  # --no-defaults must come first, or mariadbd aborts; without it /etc/mysql/my.cnf would
  # point the socket and pid file at the system server's. Fd 9 is the lock: the server must
  # not keep it.
  "$MARIADBD" --no-defaults "${AS_USER[@]}" --datadir="$DIR/data" \
    --socket="$(socket_path)" --port="$PORT" --bind-address="$TEST_HOST" \
    --pid-file="$DIR/mysqld.pid" --log-error="$log" \
    --skip-name-resolve --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=2 --skip-log-bin "${TLS_ARGS[@]}" \
    </dev/null >/dev/null 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$DIR/server.pid"
  ticks=$((READY_TIMEOUT_S * 10))
  for ((i = 0; i < ticks; i++)); do
    if ! is_alive "$pid"; then
      wait "$pid" 2>/dev/null || true
      rm -f "$DIR/server.pid"
      if tail -c +$((log_size + 1)) "$log" 2>/dev/null | grep -q 'Address already in use'; then
        return 2
      fi
      say "mariadbd exited during start; end of $log:"
      tail -c +$((log_size + 1)) "$log" 2>/dev/null | tail -8 >&2
      return 1
    fi
    if "$ADMIN" --no-defaults --socket="$(socket_path)" -uroot --connect-timeout=1 ping >/dev/null 2>&1; then
      say "mariadbd pid $pid ready on port $PORT after $((($(date +%s%N) - t0) / 1000000)) ms"
      return 0
    fi
    sleep 0.1
  done
  say "mariadbd not ready after ${READY_TIMEOUT_S} s; end of $log:"
  tail -8 "$log" >&2 || true
  stop_pid "$pid"
  return 1
}

stop_pid() {
  local pid=$1 i t0
  t0=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < STOP_TIMEOUT_S * 10; i++)); do
    is_alive "$pid" || break
    sleep 0.1
  done
  if is_alive "$pid"; then
    say "mariadbd $pid ignored SIGTERM for ${STOP_TIMEOUT_S} s; sending SIGKILL"
    kill -KILL "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      is_alive "$pid" || break
      sleep 0.1
    done
  fi
  rm -f "$DIR/server.pid"
  say "mariadbd $pid stopped after $((($(date +%s%N) - t0) / 1000000)) ms"
}

cmd_start() {
  local fresh=0 rc pid
  take_lock
  if ! load_state; then
    fresh=1
    DIR=$(mktemp -d /tmp/adomysql-db.XXXXXX)
    touch "$DIR/.adomysql-db"
    PORT=$(pick_port)
    save_state
  fi
  local sock
  sock=$(socket_path)
  if [ ${#sock} -gt 107 ]; then
    die "socket path too long (over 107 bytes): $sock"
  fi
  if pid=$(server_pid); then
    say "already running (pid $pid, port $PORT, folder $DIR)"
    return 0
  fi
  if [ ! -d "$DIR/data/mysql" ]; then
    # --skip-test-db also leaves out the anonymous accounts, which would shadow
    # 'tester'@'localhost' on the socket.
    "$INSTALL_DB" --no-defaults "${AS_USER[@]}" \
      --datadir="$DIR/data" --auth-root-authentication-method=normal --skip-test-db \
      >"$DIR/install.log" 2>&1 || { cat "$DIR/install.log" >&2; die "mariadb-install-db failed"; }
  fi
  for _ in 1 2 3 4 5; do
    rc=0
    launch || rc=$?
    [ $rc -eq 0 ] && break
    [ $rc -eq 2 ] || die "could not start the server (folder $DIR)"
    if [ $fresh -eq 0 ]; then
      die "port $PORT, kept from the previous start, is now taken by another program; run '$SCRIPT destroy' to start over on a new port"
    fi
    say "port $PORT was taken meanwhile; trying another"
    PORT=$(pick_port)
    save_state
  done
  [ $rc -eq 0 ] || die "could not find a port to start on"
  setup_account || { cmd_stop_locked; die "could not set up the test account"; }
}

cmd_stop_locked() {
  local pid
  if ! load_state; then
    say "no server state in $STATE; nothing to stop"
    return 0
  fi
  if ! pid=$(server_pid); then
    rm -f "$DIR/server.pid"
    say "not running"
    return 0
  fi
  stop_pid "$pid"
}

cmd_stop() {
  take_lock
  cmd_stop_locked
}

# Whether every thread of a process has ended. The main thread turns zombie first; the others
# (and with the last of them the open files, the clients' links among them) go after it.
all_threads_gone() {
  local tasks
  is_alive "$1" && return 1
  tasks=$(ls "/proc/$1/task" 2>/dev/null | wc -l)
  [ "$tasks" -le 1 ]
}

# SIGKILL to the server's own pid: no shutdown, links cut as they stand, InnoDB recovers at the
# next start. Returns once the links are closed, so a client asked next sees them cut.
cmd_kill() {
  local pid i
  take_lock
  if ! load_state || ! pid=$(server_pid); then
    say "not running"
    return 0
  fi
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 200; i++)); do
    all_threads_gone "$pid" && break
    sleep 0.05
  done
  all_threads_gone "$pid" || die "mariadbd $pid still running after SIGKILL"
  rm -f "$DIR/server.pid"
  say "mariadbd $pid killed"
}

cmd_destroy() {
  take_lock
  if load_state; then
    cmd_stop_locked
    # The marker file guards against removing a folder this script did not make.
    [ -f "$DIR/.adomysql-db" ] && rm -rf -- "$DIR"
    say "removed $DIR"
  else
    say "no server state in $STATE; nothing to destroy"
  fi
  rm -f "$STATE" "$STATE.tmp" "$STATE.lock"
}

cmd_env() {
  load_state || die "no server state in $STATE; run '$SCRIPT start' first"
  local sock
  sock=$(socket_path)
  printf 'export %s=%q\n' \
    ADOMYSQL_TEST_HOST "$TEST_HOST" \
    ADOMYSQL_TEST_PORT "$PORT" \
    ADOMYSQL_TEST_SOCKET "$sock" \
    ADOMYSQL_TEST_USER "$TEST_USER" \
    ADOMYSQL_TEST_PASSWORD "$TEST_PASSWORD" \
    ADOMYSQL_TEST_DB "$TEST_DB" \
    MYSQL_UNIX_PORT "$sock" \
    MYSQL_TCP_PORT "$PORT" \
    ADOMYSQL_DB_STATE "$STATE" \
    ADOMYSQL_DB_SCRIPT "$SCRIPT"
}

cmd_status() {
  local pid
  if load_state && pid=$(server_pid); then
    echo "running: pid $pid, port $PORT, socket $(socket_path), folder $DIR"
    return 0
  fi
  if [ -n "$DIR" ]; then
    echo "stopped: port $PORT and folder $DIR kept for the next start"
  else
    echo "not created"
  fi
  return 3
}

case ${1:-} in
  start) cmd_start ;;
  stop) cmd_stop ;;
  kill) cmd_kill ;;
  env) cmd_env ;;
  destroy) cmd_destroy ;;
  status) cmd_status ;;
  *)
    echo "usage: $0 start|stop|kill|env|destroy|status" >&2
    exit 2
    ;;
esac
