#!/usr/bin/env bash
# scripts/run with its demo port taken by another process: a clear error naming the port and a
# non-zero status, before it builds or starts anything.
set -euo pipefail
source_dir=$1

# Another process listening on a free port, until this script ends.
coproc listener {
  /usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
sys.stdin.read()'
}
trap 'kill "$listener_PID" 2>/dev/null || true' EXIT
read -r port <&"${listener[0]}"

status=0
output=$(SELVARO_DEMO_PORT=$port "$source_dir/scripts/run" 2>&1) || status=$?
echo "$output"
if ((status == 0)); then
  echo "FAIL: scripts/run ended with status 0 on a busy port" >&2
  exit 1
fi
if [[ $output != *"port $port"*"already in use"* ]]; then
  echo "FAIL: the error does not name port $port as in use" >&2
  exit 1
fi
if [[ $output == *ninja* || $output == *install-deps* ]]; then
  echo "FAIL: scripts/run built or installed before checking the port" >&2
  exit 1
fi
