#!/usr/bin/env bash
# Checks the installed library as an application sees it, with the commands of the README's
# "Building and installing": configures a fresh Release build in a temporary folder without
# naming a prefix, installs it with `cmake --install --prefix` into one temporary prefix and then
# into a second, deletes the first, checks the second tree, and builds tests/install/sample.cpp
# against it twice, with CMake (find_package, CMAKE_PREFIX_PATH) and with pkg-config
# (PKG_CONFIG_PATH), running both programs. So nothing installed may depend on the prefix known
# at configure time nor on an earlier install. Needs no server. Exits non-zero when any step
# fails; the temporary folder is removed whatever happened.
#
#   ADOMYSQL_JOBS=N               compile jobs (default: the build tool's choice)
#   ADOMYSQL_BUILD_LOCK=FILE      run the builds under `flock FILE` (unset: no lock, as in
#                                 scripts/test.sh, which runs this script)
#   ADOMYSQL_KEEP_INSTALL_TEST=1  keep the temporary folder and say where it is
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PACKAGES=(g++ cmake ninja-build make pkg-config libmariadb-dev libreadline-dev libncurses-dev binutils)

step() { printf '\n=== install test: %s\n' "$*" >&2; }
fail() {
  echo "install test: $*" >&2
  exit 1
}

build_args=()
if [ -n "${ADOMYSQL_JOBS:-}" ]; then build_args=(--parallel "$ADOMYSQL_JOBS"); fi
locked() {
  if [ -n "${ADOMYSQL_BUILD_LOCK:-}" ]; then
    flock "$ADOMYSQL_BUILD_LOCK" "$@"
  else
    "$@"
  fi
}

step "packages"
bash "$ROOT/scripts/packages.sh" "${PACKAGES[@]}"

WORK=$(mktemp -d /tmp/adomysql-install-test.XXXXXX)
cleanup() {
  if [ "${ADOMYSQL_KEEP_INSTALL_TEST:-0}" = 1 ]; then
    echo "install test: kept $WORK" >&2
  else
    rm -rf -- "$WORK"
  fi
}
trap cleanup EXIT
BUILD=$WORK/build
FIRST=$WORK/first-prefix
PREFIX=$WORK/prefix

step "Release build in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADOMYSQL_TESTS=OFF >/dev/null
locked cmake --build "$BUILD" "${build_args[@]}"

step "install into $FIRST, then into $PREFIX, then delete $FIRST"
cmake --install "$BUILD" --prefix "$FIRST" >/dev/null
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
rm -rf -- "$FIRST"
LIBDIR=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$BUILD/CMakeCache.txt")
INCLUDEDIR=$(sed -n 's/^CMAKE_INSTALL_INCLUDEDIR:PATH=//p' "$BUILD/CMakeCache.txt")
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$LIBDIR" ] && [ -n "$INCLUDEDIR" ] && [ -n "$VERSION" ] || fail "cannot read the install layout from $BUILD/CMakeCache.txt"
case $LIBDIR in /*) ;; *) LIBDIR=$PREFIX/$LIBDIR ;; esac
case $INCLUDEDIR in /*) ;; *) INCLUDEDIR=$PREFIX/$INCLUDEDIR ;; esac
MAJOR=${VERSION%%.*}

step "installed tree"
# The real file, the soname link the loader follows, the development link the linker follows.
real=$LIBDIR/libadomysql.so.$VERSION
[ -f "$real" ] && [ ! -L "$real" ] || fail "missing $real"
[ "$(readlink "$LIBDIR/libadomysql.so.$MAJOR")" = "libadomysql.so.$VERSION" ] || fail "libadomysql.so.$MAJOR does not link to libadomysql.so.$VERSION"
[ "$(readlink "$LIBDIR/libadomysql.so")" = "libadomysql.so.$MAJOR" ] || fail "libadomysql.so does not link to libadomysql.so.$MAJOR"
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libadomysql.so.$MAJOR" ] || fail "SONAME is '$soname', not libadomysql.so.$MAJOR"
for header in adomysql.h recordset/AdoRecordSet.h server/AdoServer.h host/Host.h values/AdoDateTime.h; do
  [ -f "$INCLUDEDIR/adomysql/$header" ] || fail "missing header $INCLUDEDIR/adomysql/$header"
done
for file in cmake/adomysql/adomysqlConfig.cmake cmake/adomysql/adomysqlConfigVersion.cmake \
  cmake/adomysql/adomysqlTargets.cmake pkgconfig/adomysql.pc; do
  [ -f "$LIBDIR/$file" ] || fail "missing $LIBDIR/$file"
done
# No installed text file may point back into the source or build tree, nor into the first
# prefix.
if grep -rlIF -e "$ROOT" -e "$BUILD" -e "$FIRST" "$PREFIX" >/dev/null 2>&1; then
  grep -rlIF -e "$ROOT" -e "$BUILD" -e "$FIRST" "$PREFIX" >&2
  fail "these installed files name the source tree, the build tree or the first prefix"
fi
if [ -x "$BUILD/tools/adosql" ]; then
  [ -x "$PREFIX/bin/adosql" ] || fail "adosql was built but not installed"
  # Without LD_LIBRARY_PATH: the program finds the library through its run path.
  (cd / && env -u LD_LIBRARY_PATH "$PREFIX/bin/adosql" --version) || fail "the installed adosql does not run"
else
  echo "adosql is not built in this tree (no sources in tools/adosql yet): not checked" >&2
fi

# The sample is copied out of the repository, so that no header of the source tree can be
# found beside it.
step "installed headers: adomysql.h and what it includes, nothing else"
# What the compiler reads for adomysql.h in the installed tree; a header it needs and that is
# missing fails here, and one installed that it does not read is an internal one that shipped.
HEADERS=$INCLUDEDIR/adomysql
needed=$("${CXX:-g++}" -std=c++20 -MM -I"$HEADERS" $(pkg-config --cflags libmariadb) -x c++ "$HEADERS/adomysql.h") ||
  fail "adomysql.h does not compile in the installed tree"
needed=$(tr ' \\' '\n\n' <<<"$needed" | sed -n "s|^$HEADERS/||p" | sort -u)
installed=$(cd "$HEADERS" && find . -type f -name '*.h' | sed 's|^\./||' | sort)
extra=$(comm -13 <(echo "$needed") <(echo "$installed"))
[ -z "$extra" ] || fail "internal headers installed (not read for adomysql.h; take them out of cmake/PublicHeaders.cmake): $extra"

mkdir "$WORK/sample"
cp tests/install/CMakeLists.txt tests/install/sample.cpp "$WORK/sample/"

# Runs a built sample and checks that it took the installed library. The path the loader
# found may climb through the pkgconfig folder (the .pc names its directories from there), so
# it is compared as the file it leads to.
run_sample() {
  local program=$1 loaded
  loaded=$(ldd "$program" | sed -n "s/^[[:space:]]*libadomysql\.so\.$MAJOR => \(.*\) (0x[0-9a-f]*)\$/\1/p")
  [ -n "$loaded" ] && [ "$(realpath -- "$loaded")" = "$(realpath -- "$LIBDIR/libadomysql.so.$MAJOR")" ] \
    || { ldd "$program" >&2; fail "$program does not load the installed library"; }
  (cd / && env -u LD_LIBRARY_PATH "$program")
}

# The README's application builds, word for word but for the folders.
step "sample through find_package (CMAKE_PREFIX_PATH=$PREFIX)"
(cd "$WORK/sample" && cmake -S . -B build -DCMAKE_PREFIX_PATH="$PREFIX")
locked cmake --build "$WORK/sample/build"
run_sample "$WORK/sample/build/sample"

step "sample through pkg-config (PKG_CONFIG_PATH=$LIBDIR/pkgconfig)"
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
[ "$(pkg-config --modversion adomysql)" = "$VERSION" ] || fail "pkg-config answers version $(pkg-config --modversion adomysql), not $VERSION"
# The .pc names the installed tree, whatever prefix the build was configured with.
pc_names() {
  local answer
  answer=$(pkg-config --variable="$1" adomysql)
  [ -d "$answer" ] && [ "$(realpath -- "$answer")" = "$(realpath -- "$2")" ] \
    || fail "pkg-config answers $1 '$answer', not $2"
}
pc_names includedir "$INCLUDEDIR/adomysql"
pc_names libdir "$LIBDIR"
# Unquoted, as in the README: the flags are words.
# shellcheck disable=SC2046
(cd "$WORK/sample" && locked "${CXX:-g++}" -std=c++20 sample.cpp $(pkg-config --cflags --libs adomysql) \
  -Wl,-rpath,"$(pkg-config --variable=libdir adomysql)" -o app)
run_sample "$WORK/sample/app"

step "passed"
