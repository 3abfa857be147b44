#!/usr/bin/env bash
# scripts/service-port.sh and scripts/demo-visit.sh find the service where it listens, with
# the first port from 3000 held by another program; they say so when no service runs, and
# never send the key to a port whose process is not the service that wrote the port file.
#   demo_test.sh SERVICE DEVSIM
set -uo pipefail
SERVICE="$1"
export DEVSIM="$2"
cd "$(dirname "$0")/../.."
source tests/scripts/lib.sh

data="$scratch/data"
export ProgramData="$data"
folder="$data/quenmarot/zuno-pyra-local"

# No service yet.
out="$(scripts/demo-visit.sh 2>&1)"
expect_eq "demo without a service: status" "$?" "1"
expect_contains "demo without a service" "$out" \
  "service-port: no service is running on the data folder $folder: it has no port file"
expect_contains "demo without a service" "$out" "demo-visit: start the service first"

# Another program holds the first free port from 3000 on; it counts what connects to it.
held_log="$scratch/held.log"
python3 - "$held_log" > "$scratch/held.port" <<'PY' &
import socket, sys
s = socket.socket()
for port in range(3000, 49151):
    try:
        s.bind(("127.0.0.1", port))
        break
    except OSError:
        continue
s.listen(16)
print(port, flush=True)
while True:
    c, _ = s.accept()
    with open(sys.argv[1], "a") as log:
        log.write("connected\n")
    c.close()
PY
for _ in $(seq 1 50); do [[ -s "$scratch/held.port" ]] && break; sleep 0.1; done
held="$(cat "$scratch/held.port")"

start_service "$data"
if [[ "$service_port" -le "$held" ]]; then fail "the service took port $service_port, not one after $held"; fi
expect_eq "service-port" "$(scripts/service-port.sh)" "$service_port"
expect_eq "service-port of the folder given" "$(ProgramData=/nonexistent scripts/service-port.sh "$folder")" \
  "$service_port"

for scenario in fot-patient spiro-syringe; do
  answer="$(scripts/demo-visit.sh --scenario "$scenario" 2> "$scratch/demo.err")"
  expect_eq "demo $scenario: status" "$?" "0"
  expect_contains "demo $scenario" "$(cat "$scratch/demo.err")" \
    "visit posted to http://127.0.0.1:$service_port/api/v1/visit: HTTP 200"
  expect_contains "demo $scenario: the answer" "$answer" '"report":"'
done
[[ -s "$held_log" ]] && fail "a request went to the port another program holds"

# A port file that names a process which does not listen on its port (this shell), or one
# that has ended: no port, and no request.
cp "$folder/port" "$scratch/port.kept"
printf 'port=%s\npid=%s\n' "$held" "$$" > "$folder/port"
out="$(scripts/demo-visit.sh 2>&1)"
expect_eq "demo with a foreign port file: status" "$?" "1"
expect_contains "demo with a foreign port file" "$out" "does not listen on port $held"
sleep 0.1 &
dead=$!
wait "$dead"
printf 'port=%s\npid=%s\n' "$service_port" "$dead" > "$folder/port"
out="$(scripts/service-port.sh 2>&1)"
expect_eq "service-port with a stale file: status" "$?" "1"
expect_contains "service-port with a stale file" "$out" "the process $dead its port file names has ended"
printf 'port=3000; rm -rf /\npid=1\n' > "$folder/port"
out="$(scripts/service-port.sh 2>&1)"
expect_eq "service-port with a forged file: status" "$?" "1"
expect_contains "service-port with a forged file" "$out" "its port file is not one the service wrote"
[[ -s "$held_log" ]] && fail "a request went to the port another program holds"
cp "$scratch/port.kept" "$folder/port"

# A clean stop removes the file: the demo then says no service runs.
stop_service
expect_eq "stop status" "$stop_status" "0"
[[ -e "$folder/port" ]] && fail "the port file outlives the service"
out="$(scripts/demo-visit.sh 2>&1)"
expect_eq "demo after the stop: status" "$?" "1"
expect_contains "demo after the stop" "$out" "it has no port file"
finish
