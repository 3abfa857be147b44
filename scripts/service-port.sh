#!/usr/bin/env bash
# Prints the port of the service that keeps its data in a local data folder, read from that
# folder's port file once the process the file names is seen listening on that port, so that
# no request (and no API key) goes to a port another program holds.
#
#   scripts/service-port.sh [DATA_FOLDER]
#
# DATA_FOLDER: the service's data folder, else $ProgramData/quenmarot/zuno-pyra-local, with
# ProgramData unset relative to the repository root (where scripts/run.sh starts it).
# Exit status 0 with the port on standard output; 1 with the reason on standard error when no
# service runs there.
set -euo pipefail
cd "$(dirname "$0")/.."

folder="${1:-${ProgramData:-.}/quenmarot/zuno-pyra-local}"
file="$folder/port"
none() {
  echo "service-port: no service is running on the data folder $folder: $1" >&2
  exit 1
}

[[ -f "$file" ]] || none "it has no port file (start one with scripts/run.sh)"
port="$(sed -n 's/^port=\([0-9]\{1,5\}\)$/\1/p' "$file")"
pid="$(sed -n 's/^pid=\([0-9]\{1,10\}\)$/\1/p' "$file")"
[[ -n "$port" && -n "$pid" ]] || none "its port file is not one the service wrote"
[[ -d "/proc/$pid" ]] || none "the process $pid its port file names has ended (killed, it left the file)"
[[ -r "/proc/$pid/fd" ]] || none "the process $pid its port file names is not yours to check"

# The listening sockets of the port (state 0A), by inode, and whether the process holds one.
hex="$(printf ':%04X' "$port")"
inodes="$(awk -v port="$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' \
  /proc/net/tcp /proc/net/tcp6 2> /dev/null)"
for inode in $inodes; do
  for fd in "/proc/$pid/fd/"*; do
    if [[ "$(readlink "$fd" 2> /dev/null)" == "socket:[$inode]" ]]; then
      echo "$port"
      exit 0
    fi
  done
done
none "the process $pid its port file names does not listen on port $port"
