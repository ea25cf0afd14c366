# Sourced by the scripts that start servers on 127.0.0.1 (db-server.sh, cluster.sh).

# True when anything in this network namespace uses the local port, whatever its state: a
# listener, a connection, or a TIME_WAIT left by an earlier run.
port_in_use() {
  local hex files=() f
  hex=$(printf '%04X' "$1")
  for f in /proc/net/tcp /proc/net/tcp6; do [ -r "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] || return 1
  awk -v h="$hex" 'FNR > 1 { n = split($2, a, ":"); if (a[n] == h) found = 1 } END { exit !found }' "${files[@]}"
}
