# Sourced, not run: a throwaway MariaDB server for the length of one script's run. It lives
# under a state file of the run's own, so that a server somebody keeps running under the
# default state file is neither used nor destroyed; its settings are exported; it is destroyed,
# with the run's temporary folder when one is given, however the script ends.
#
#   DB_SCRIPT=.../scripts/db-server.sh
#   . scripts/run-server.sh
#   start_run_server [temporary folder] [quiet]    # quiet: say nothing when it is destroyed

start_run_server() {
  RUN_SERVER_TMP=${1:-}
  RUN_SERVER_QUIET=${2:-}
  ADOMYSQL_DB_STATE=$(mktemp /tmp/adomysql-db-state.XXXXXX)
  export ADOMYSQL_DB_STATE
  trap run_server_teardown EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  "$DB_SCRIPT" start
  # Through a variable, because `eval "$(failing command)"` succeeds.
  local db_env
  db_env=$("$DB_SCRIPT" env)
  eval "$db_env"
}

run_server_teardown() {
  local rc=$?
  if [ -n "$RUN_SERVER_QUIET" ]; then
    "$DB_SCRIPT" destroy >/dev/null 2>&1 || rc=1
  else
    "$DB_SCRIPT" destroy || rc=1
  fi
  rm -f "$ADOMYSQL_DB_STATE"
  if [ -n "$RUN_SERVER_TMP" ]; then rm -rf -- "$RUN_SERVER_TMP"; fi
  exit "$rc"
}
