#!/usr/bin/env bash
# Seeds for the ORDER BY rewrite fuzz target from real SQL: the statements of MariaDB's own test
# suite (the .test files of the Debian package mariadb-test, main suite, under
# /usr/share/mysql/mysql-test/main). Queries mostly (SELECT, WITH, a parenthesised SELECT),
# and some statements that are no query (INSERT, UPDATE, DELETE, CALL, SET, SHOW), short and
# distinct, a few hundred spread over the whole suite. Each seed asks for the order "name DESC"
# (the target's raw shape: a byte choosing it, the order, 0xFF, the statement).
#
#   scripts/fuzz-seeds.sh [folder]     writes the seeds into folder
#                                      (default: $ADOMYSQL_FUZZ_BUILD_DIR/seeds/OrderByRewriteFuzz)
#   ADOMYSQL_SEED_COUNT=300            about how many
#
# Only needed to make seeds again: CI replays the committed corpus, which is these seeds and what
# fuzzing found, merged (-merge=1) down to the inputs that add coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-${ADOMYSQL_FUZZ_BUILD_DIR:-build-fuzz}/seeds/OrderByRewriteFuzz}
COUNT=${ADOMYSQL_SEED_COUNT:-300}
SUITE=/usr/share/mysql/mysql-test/main
[ -d "$SUITE" ] || bash scripts/packages.sh mariadb-test
mkdir -p "$OUT"

# One statement per output line, its line breaks as \001: statements of mysqltest's default
# delimiter that begin on a line of their own; mysqltest's own commands and comments are left out.
statements=$(mktemp)
trap 'rm -f "$statements"' EXIT
find "$SUITE" -name '*.test' | LC_ALL=C sort | while read -r file; do cat "$file"; echo; done |
  LC_ALL=C awk '
    BEGIN { keep = "^(select|with|\\(select|insert|update|delete|call|set|show)[ \t(]" }
    /^[ \t]*delimiter/ { text = ""; next }
    text == "" {
      line = $0; sub(/^[ \t]+/, "", line)
      if (tolower(line) !~ keep) next
      text = line
      first = 1
    }
    !first { text = text "\001" $0 }
    { first = 0 }
    text ~ /;[ \t]*$/ {
      sub(/;[ \t]*$/, "", text)
      if (length(text) <= 160 && text !~ /[$]/) print text
      text = ""
    }
    length(text) > 400 { text = "" }
  ' | LC_ALL=C sort -u >"$statements"

total=$(wc -l <"$statements")
step=$(((total + COUNT - 1) / COUNT))
LC_ALL=C awk -v step="$step" 'NR % step == 0' "$statements" | while IFS= read -r statement; do
  seed=$(printf '%s' "$statement" | cksum | cut -d' ' -f1)
  { printf '\001name DESC\377'; printf '%s' "$statement" | tr '\001' '\n'; } >"$OUT/mariadb-$seed"
done
echo "$(ls "$OUT" | wc -l) seeds in $OUT from $total statements of $SUITE" >&2
