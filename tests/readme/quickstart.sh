#!/usr/bin/env bash
# Runs the README's C++ quick start, built from the README's own text, the way a newcomer runs
# it: against a server holding the sample shop (scripts/demo/sample.sql) and the account that the
# README's recipe makes. The quick start names the standard port; here the connection goes to
# the test server's port instead, which the client library takes from MYSQL_TCP_PORT when the
# string names none (the build drops "PORT=3306;" and nothing else).
#
#   quickstart.sh PROGRAM SAMPLE_SQL
#
# Exits 77 (skipped) without a test server, as the other tests skip.
set -euo pipefail
program=$1
sample=$2

if [ -z "${ADOMYSQL_TEST_PORT:-}" ] || [ -z "${MYSQL_TCP_PORT:-}" ]; then
  echo "no test server: eval \"\$(scripts/db-server.sh env)\" first" >&2
  exit 77
fi

client() {
  MYSQL_PWD=$ADOMYSQL_TEST_PASSWORD mariadb --no-defaults --default-character-set=utf8mb4 --protocol=TCP \
    -h"$ADOMYSQL_TEST_HOST" -P"$ADOMYSQL_TEST_PORT" -u"$ADOMYSQL_TEST_USER" "$@"
}

# Accounts are made by the server's root, over the socket, as db-server.sh makes the test's own.
root() { mariadb --no-defaults --socket="$ADOMYSQL_TEST_SOCKET" -uroot "$@"; }

password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
cleanup() { root -e "DROP USER IF EXISTS app@'127.0.0.1'" || true; }
trap cleanup EXIT

client <"$sample"
root -e "DROP USER IF EXISTS app@'127.0.0.1';
         CREATE USER app@'127.0.0.1' IDENTIFIED BY '$password';
         GRANT SELECT, INSERT, UPDATE, DELETE ON demo_shop.* TO app@'127.0.0.1'"

output=$(SHOP_PASSWORD=$password "$program")
printf '%s\n' "$output"

# What the README says the program shows.
expect() {
  if ! grep -qE -- "$1" <<<"$output"; then
    echo "quick start: no line matching /$1/" >&2
    exit 1
  fi
}
expect '^1 .+ [0-9]+\.[0-9]{2} '          # the first product: id, name, price
expect 'made to order'                      # a NULL stock told from a stock of 0
expect '^-- at the last row'                # the bound client heard GoBottom
expect '^1 row\(s\) changed'                # the UPDATE in a transaction
expect "^'Hugo O''Brien'$"               # Quote of a text with a quote in it
expect '^(Chloé|François|Ingrid) '          # customers of the city given as a parameter
expect "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"  # the order's DATETIME, late bound
# Last, the description of the runtime error raised by reading a date-time as a number.
if [[ $(tail -n 1 <<<"$output") =~ ^[0-9]{4}- ]]; then
  echo "quick start: the runtime error was not reported" >&2
  exit 1
fi
