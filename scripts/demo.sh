#!/usr/bin/env bash
# A short tour of the library and of adosql, its command-line client, on a throwaway MariaDB
# server loaded with a small shop (scripts/demo/sample.sql: customers, products and orders).
# Meant to work on a fresh Debian 12 machine as root: missing packages are installed first.
#
#   scripts/demo.sh            the scripted tour: query results, navigation, the ORDER BY
#                              rewrite, a transaction, the query log and errors
#   scripts/demo.sh --browse   the sample orders in adosql's full-screen browser (a terminal)
#
#   ADOMYSQL_DEMO_BUILD_DIR=build-demo
#                              the build the demo runs: Release, library and adosql, no tests
#   ADOMYSQL_JOBS=N            compile jobs (default: the build tool's choice)
#
# The server has a state file of its own and is removed at the end, whatever happened; a
# server started by hand (scripts/db-server.sh) is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BUILD_DIR=${ADOMYSQL_DEMO_BUILD_DIR:-build-demo}
DB_SCRIPT=$ROOT/scripts/db-server.sh
BUILD_LOCK=/tmp/adomysql-build.lock
PACKAGES=(g++ cmake ninja-build pkg-config libmariadb-dev mariadb-server mariadb-client libreadline-dev
  libncurses-dev)

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

BROWSE=0
case ${1:-} in
  '') ;;
  --browse) BROWSE=1 ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage
if [ "$BROWSE" = 1 ] && { [ ! -t 0 ] || [ ! -t 1 ]; }; then
  echo "demo: --browse needs a terminal" >&2
  exit 2
fi

step() { printf '\n=== %s\n' "$*" >&2; }
# A part of the tour: a title, then what it shows.
part() { printf '\n\n######## %s\n\n' "$*"; }

build_args=()
if [ -n "${ADOMYSQL_JOBS:-}" ]; then build_args=(--parallel "$ADOMYSQL_JOBS"); fi

step "packages"
bash "$ROOT/scripts/packages.sh" "${PACKAGES[@]}"

step "Release build of the library and adosql in $BUILD_DIR"
# Builds share the machine with other developers' builds: one at a time, through the lock.
flock "$BUILD_LOCK" cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADOMYSQL_TESTS=OFF \
  -DADOMYSQL_TOOLS=ON >/dev/null
# The build's progress goes with the other steps to standard error; standard output is the tour.
flock "$BUILD_LOCK" cmake --build "$BUILD_DIR" "${build_args[@]}" --target adomysql adosql >&2
ADOSQL=$ROOT/$BUILD_DIR/tools/adosql
# The tour's C++ part, built against the library in the build tree as an application would
# build against the installed one.
TOUR=$ROOT/$BUILD_DIR/demo/ServerTour
if [ "$BROWSE" = 0 ] && ! { [ "$TOUR" -nt scripts/demo/ServerTour.cpp ] && [ "$TOUR" -nt "$BUILD_DIR/libadomysql.so" ]; }; then
  mkdir -p "$BUILD_DIR/demo"
  read -ra mariadb_cflags <<<"$(pkg-config --cflags libmariadb)"
  flock "$BUILD_LOCK" "${CXX:-g++}" -std=c++20 -O1 -Wall -Wextra -I"$ROOT" "${mariadb_cflags[@]}" \
    scripts/demo/ServerTour.cpp -o "$TOUR" -L"$ROOT/$BUILD_DIR" -ladomysql -Wl,-rpath,"$ROOT/$BUILD_DIR"
fi

step "demo server"
RUN_TMP=$(mktemp -d /tmp/adomysql-demo.XXXXXX)
. "$ROOT/scripts/run-server.sh"
start_run_server "$RUN_TMP" quiet

step "sample database demo_shop (scripts/demo/sample.sql)"
MYSQL_PWD=$ADOMYSQL_TEST_PASSWORD mariadb --no-defaults --default-character-set=utf8mb4 --protocol=TCP \
  -h"$ADOMYSQL_TEST_HOST" -P"$ADOMYSQL_TEST_PORT" -u"$ADOMYSQL_TEST_USER" <scripts/demo/sample.sql
MYSQL_PWD=$ADOMYSQL_TEST_PASSWORD mariadb --no-defaults --protocol=TCP -h"$ADOMYSQL_TEST_HOST" \
  -P"$ADOMYSQL_TEST_PORT" -u"$ADOMYSQL_TEST_USER" --batch --skip-column-names demo_shop \
  -e "SELECT CONCAT((SELECT COUNT(*) FROM customers), ' customers, ', (SELECT COUNT(*) FROM products),
      ' products, ', (SELECT COUNT(*) FROM orders), ' orders')" >&2

# The query log, when one is asked for, goes to $RUN_TMP/drive-c/MyQuery.log: C: is that folder.
export ADOMYSQL_DRIVE_C=$RUN_TMP/drive-c
mkdir "$ADOMYSQL_DRIVE_C"

CS="SERVER=$ADOMYSQL_TEST_HOST;PORT=$ADOMYSQL_TEST_PORT;DATABASE=demo_shop"
ORDERS_SQL="SELECT o.id, o.ordered, c.name AS customer, p.name AS product, o.qty, o.unit_price, \
o.qty * o.unit_price AS total, o.shipped, o.note \
FROM orders o JOIN customers c ON c.id = o.customer_id JOIN products p ON p.id = o.product_id ORDER BY o.id"

if [ "$BROWSE" = 1 ]; then
  step "adosql --browse on the sample orders"
  echo "The bottom line names the keys: arrows and Page Up/Down move, s sorts by the column, / searches," >&2
  echo "Enter shows a whole value, ? lists every key, q quits." >&2
  status=0
  "$ADOSQL" -u "$ADOMYSQL_TEST_USER" --password="$ADOMYSQL_TEST_PASSWORD" --browse="$ORDERS_SQL" "$CS" || status=$?
  exit "$status"
fi

# The command as the reader would type it: the account options are left out of the echo (the
# throwaway server's account), each other argument in double quotes.
show_command() {
  local line='$ adosql' arg
  for arg in "$@"; do
    case $arg in
      -* | '') line+=" $arg" ;;
      *) line+=" \"${arg//\"/\\\"}\"" ;;
    esac
  done
  printf '%s\n' "$line"
}
# Runs adosql with the account of the demo server, after showing the command; its exit status is
# shown when it is not 0, and does not stop the tour. -t: the tour shows tables even when its
# output goes to a pipe or a file, where adosql would print tab-separated values.
adosql() {
  show_command "$@"
  local rc=0
  "$ADOSQL" -t -u "$ADOMYSQL_TEST_USER" --password="$ADOMYSQL_TEST_PASSWORD" "$@" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then echo "(exit status $rc)"; fi
  echo
}
# The same with statements on standard input, shown as a here-document.
adosql_input() {
  local input rc=0
  input=$(cat)
  printf '%s <<SQL\n%s\nSQL\n' "$(show_command "$@")" "$input"
  "$ADOSQL" -t -u "$ADOMYSQL_TEST_USER" --password="$ADOMYSQL_TEST_PASSWORD" "$@" <<<"$input" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then echo "(exit status $rc)"; fi
  echo
}

step "the tour"
echo "Every adosql below also gets -u $ADOMYSQL_TEST_USER --password=..., the demo server's account;"
echo "see 'adosql --help'."

part "1. Query results: Cyrillic and Latin text, NULLs, DECIMAL, DATE and DATETIME"
adosql "$CS" "SELECT id, name, city, email, birthday, registered FROM customers ORDER BY id LIMIT 8"
echo "Values print exactly as stored, NULL as NULL (an application reading them through FIELDGET"
echo "gets its type's blank: the empty text, 0, the empty date; adosql --as-read shows that)."
echo
adosql "$CS" "SELECT id, name, category, price, stock, added FROM products WHERE stock IS NULL OR price > 40 ORDER BY price DESC"
adosql "$CS" "SELECT p.category, COUNT(*) AS orders, SUM(o.qty * o.unit_price) AS revenue, MAX(o.ordered) AS last_order FROM orders o JOIN products p ON p.id = o.product_id GROUP BY p.category ORDER BY revenue DESC LIMIT 6"
adosql --format=csv "$CS" "SELECT id, name, price FROM products WHERE id BETWEEN 1 AND 4"

part "2. Navigation"
echo "Batch output walks a result from top to bottom; pages come from the statement:"
echo
adosql "$CS" "SELECT id, customer_id, qty, unit_price, ordered, shipped, note FROM orders ORDER BY id LIMIT 6 OFFSET 2994"
echo "Moving back and forth is what a bound client does. scripts/demo/ServerTour.cpp is one: it"
echo "binds to an AdoServer, the data server that data-aware views bind to, over December's orders."
echo
echo '$ ServerTour "'"$CS"'" navigation'
"$TOUR" "$CS" navigation 2>&1
echo

part "3. The ORDER BY rewrite"
echo "OrderBy re-sorts the server's result by running its statement again with the statement's own"
echo "ORDER BY clause replaced. This run logs its statements (LOG_QUERY=1) into a folder of its own."
echo
mkdir "$RUN_TMP/tour-drive"
echo '$ ServerTour "'"$CS"';LOG_QUERY=1" orderby'
ADOMYSQL_DRIVE_C=$RUN_TMP/tour-drive "$TOUR" "$CS;LOG_QUERY=1" orderby 2>&1
echo "The ends of the statements it sent, from its query log:"
tr -d '\r' <"$RUN_TMP/tour-drive/MyQuery.log" | grep -E '^ (ORDER BY|LIMIT)'

part "4. A transaction"
echo "Statements from standard input, one connection: the change is seen inside the transaction"
echo "and gone after ROLLBACK; after COMMIT it stays."
echo
adosql_input "$CS" <<'SQL'
SELECT id, name, stock FROM products WHERE id = 13;
START TRANSACTION;
UPDATE products SET stock = stock - 2 WHERE id = 13;
SELECT id, name, stock FROM products WHERE id = 13;
ROLLBACK;
SELECT id, name, stock FROM products WHERE id = 13;
START TRANSACTION;
INSERT INTO orders VALUES (3001, 42, 13, 1, 129.00, '2024-01-02 10:15:00', NULL, 'Самовар к Новому году');
UPDATE products SET stock = stock - 1 WHERE id = 13;
COMMIT;
SELECT o.id, o.ordered, c.name AS customer, p.name AS product, p.stock, o.note FROM orders o JOIN customers c ON c.id = o.customer_id JOIN products p ON p.id = o.product_id WHERE o.id = 3001
SQL

part "5. The query log"
echo "--log-query (or LOG_QUERY=1 in the connection string) writes every statement to C:\\MyQuery.log"
echo "before it is sent; C: is the folder in ADOMYSQL_DRIVE_C, here $ADOMYSQL_DRIVE_C."
echo "Password literals are written as <secret>."
echo
adosql_input --log-query "$CS" <<'SQL'
SELECT COUNT(*) AS unshipped FROM orders WHERE shipped IS NULL;
SELECT PASSWORD('not-for-the-log') <> '' AS hashed;
SET @greeting = 'Привет, журнал'
SQL
echo '$ ls -l "$ADOMYSQL_DRIVE_C"; cat "$ADOMYSQL_DRIVE_C/MyQuery.log"'
ls -l "$ADOMYSQL_DRIVE_C" | sed 1d
tr -d '\r' <"$ADOMYSQL_DRIVE_C/MyQuery.log"

part "6. Errors"
echo "A failed statement prints its error with its text, as the mariadb client does; a script stops"
echo "there with status 1 (--force goes on), naming the line where the statement begins."
echo
adosql "$CS" "SELECT name, price FROM products WHERE colour = 'red'"
adosql_input "$CS" <<'SQL'
SELECT COUNT(*) AS products FROM products;
INSERT INTO products (id, name, category, price, added) VALUES (1, 'Duplicate', 'Test', 1.00, CURDATE());
SELECT COUNT(*) AS products FROM products
SQL
echo "The library's own errors carry texts of its own, in Russian, such as the one for a connection"
echo "string without a server:"
echo
adosql "SERVER=;DATABASE=demo_shop" "SELECT 1"

step "done; scripts/demo.sh --browse opens the orders in the browser"
