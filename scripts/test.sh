#!/usr/bin/env bash
# Builds everything and runs the tests against a throwaway MariaDB server. Meant to work on a
# fresh Debian 12 machine as root: missing packages are installed first.
#
#   ADOMYSQL_BUILD_DIR=build        the test build (Debug, sanitizers, warnings as errors)
#   ADOMYSQL_BENCH_BUILD_DIR=build-bench
#                                   the benchmark build (Release); built, never run
#   ADOMYSQL_TSAN_BUILD_DIR=build-tsan
#                                   the clang build of library and tests under ThreadSanitizer;
#                                   its thread tests run against the server
#   ADOMYSQL_FUZZ_BUILD_DIR=build-fuzz
#                                   the libFuzzer targets (clang); each runs over its corpus
#   ADOMYSQL_SKIP_BENCH=1           leave out the benchmark build
#   ADOMYSQL_JOBS=N                 compile jobs (default: the build tool's choice)
#
# Last, a three-node Galera cluster (scripts/cluster.sh) is started on 127.0.0.1 and its tests
# (tests/cluster/) run against it, then a minute of the bank under node deaths
# (scripts/cluster-chaos.sh): about four minutes more, start and stop included.
#   scripts/test.sh --no-cluster    leave the cluster out
#
# The install test (scripts/install-test.sh) builds in a temporary folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

CLUSTER=1
for arg in "$@"; do
  case $arg in
    --cluster) CLUSTER=1 ;;  # the default; kept for the commands written before it was
    --no-cluster) CLUSTER=0 ;;
    *)
      echo "usage: $0 [--no-cluster]" >&2
      exit 2
      ;;
  esac
done

BUILD_DIR=${ADOMYSQL_BUILD_DIR:-build}
BENCH_DIR=${ADOMYSQL_BENCH_BUILD_DIR:-build-bench}
TSAN_DIR=${ADOMYSQL_TSAN_BUILD_DIR:-build-tsan}
export ADOMYSQL_FUZZ_BUILD_DIR=${ADOMYSQL_FUZZ_BUILD_DIR:-build-fuzz}
DB_SCRIPT=$ROOT/scripts/db-server.sh
PACKAGES=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libgtest-dev libbenchmark-dev
  libmariadb-dev mariadb-server mariadb-client libreadline-dev libncurses-dev tmux openssl
  libsoci-dev libmysqlcppconn-dev)

step() { printf '\n=== %s\n' "$*" >&2; }

build_args=()
if [ -n "${ADOMYSQL_JOBS:-}" ]; then build_args=(--parallel "$ADOMYSQL_JOBS"); fi

step "packages"
bash "$ROOT/scripts/packages.sh" "${PACKAGES[@]}"

step "test build in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DADOMYSQL_SANITIZE=ON -DADOMYSQL_WERROR=ON
cmake --build "$BUILD_DIR" "${build_args[@]}"

# The benchmarks are only compiled, so that they keep up with the library.
if [ "${ADOMYSQL_SKIP_BENCH:-0}" = 1 ]; then
  step "benchmark build skipped (ADOMYSQL_SKIP_BENCH=1)"
elif [ ! -f bench/CMakeLists.txt ]; then
  step "benchmark build skipped: bench/CMakeLists.txt does not exist yet"
else
  step "benchmark build in $BENCH_DIR"
  cmake -S . -B "$BENCH_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADOMYSQL_BENCH=ON -DADOMYSQL_TESTS=OFF -DADOMYSQL_TOOLS=OFF
  cmake --build "$BENCH_DIR" "${build_args[@]}"
fi

# A Release build installed into a temporary prefix, and a small program built against it with
# CMake and with pkg-config.
step "install test"
bash scripts/install-test.sh

# clang compiles everything as well as g++; this build runs the thread tests under
# ThreadSanitizer below.
step "ThreadSanitizer build (clang) in $TSAN_DIR"
CXX=clang++ cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DADOMYSQL_TSAN=ON -DADOMYSQL_WERROR=ON
cmake --build "$TSAN_DIR" "${build_args[@]}"

step "fuzz targets over their corpus"
bash scripts/fuzz.sh --corpus

step "test server"
. "$ROOT/scripts/run-server.sh"
start_run_server
export ADOMYSQL_DB_SCRIPT=$DB_SCRIPT

step "tests"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Serial on purpose: some tests stop and start the shared server.
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error

step "thread tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_DIR/tests/test_threads"

if [ "$CLUSTER" = 1 ]; then
  step "cluster tests: three Galera nodes on 127.0.0.1"
  ADOMYSQL_CLUSTER_DIR=$(mktemp -d /tmp/adomysql-cluster.XXXXXX)
  export ADOMYSQL_CLUSTER_DIR
  cluster_status=0
  # Then the bank in its short form: a minute of transfers through a pool while a node is killed
  # every five seconds (scripts/cluster-chaos.sh SECONDS runs it for longer).
  (bash scripts/cluster.sh start && eval "$(bash scripts/cluster.sh env)" && "$BUILD_DIR/tests/test_cluster" &&
    ADOMYSQL_BUILD_DIR=$BUILD_DIR bash scripts/cluster-chaos.sh 60 5) ||
    cluster_status=$?
  bash scripts/cluster.sh destroy || true
  if [ "$cluster_status" != 0 ]; then
    echo "cluster tests failed" >&2
    exit 1
  fi
fi

step "all passed"
