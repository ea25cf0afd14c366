#!/usr/bin/env bash
# The bank under node deaths (tests/cluster/chaos/BankChaos.cpp): eight threads move money
# through one connection pool over the three nodes of the cluster while a node is killed with
# SIGKILL every few seconds and started again; then every node is checked for money lost,
# doubled or half moved.
#
#   scripts/cluster-chaos.sh SECONDS [KILL_EVERY_SECONDS]
#
# Starts the cluster (scripts/cluster.sh) when it is not up, and builds the program in
# ADOMYSQL_BUILD_DIR (default build) when it is missing. Exits 0 only when every invariant held;
# prints, last, "committed=N failed=N unknown=N kills=N".
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
SECONDS_ASKED=${1:?usage: scripts/cluster-chaos.sh SECONDS [KILL_EVERY_SECONDS]}
KILL_EVERY=${2:-5}
BUILD_DIR=${ADOMYSQL_BUILD_DIR:-build}

if [ ! -x "$BUILD_DIR/tests/bank_chaos" ]; then
  [ -f "$BUILD_DIR/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DADOMYSQL_SANITIZE=ON -DADOMYSQL_WERROR=ON >/dev/null
  cmake --build "$BUILD_DIR" --target bank_chaos >/dev/null
fi
bash scripts/cluster.sh status >/dev/null 2>&1 || bash scripts/cluster.sh start
eval "$(bash scripts/cluster.sh env)"
"$BUILD_DIR/tests/bank_chaos" "$SECONDS_ASKED" "$KILL_EVERY"
