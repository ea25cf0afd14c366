#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet (apt-get, as root).
# Used by scripts/test.sh and scripts/bench.sh; exits non-zero when something is missing and
# cannot be installed.
set -euo pipefail
missing=()
for package in "$@"; do
  # Not piped into grep -q: an early exit of grep would fail dpkg-query under pipefail.
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "all present" >&2
  exit 0
fi
echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages need root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
