# What the script tests share: a scratch folder, a service started on it, and checks.
# Sourced; SERVICE (the service binary) must be set.

scratch="$(mktemp -d)"
service_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill -KILL "$service_pid" 2> /dev/null || true; fi
  for job in $(jobs -p); do kill -KILL "$job" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # expect_eq WHAT GOT WANT
  if [[ "$2" != "$3" ]]; then fail "$1: got [$2], want [$3]"; fi
}
expect_contains() {  # expect_contains WHAT TEXT PART
  if [[ "$2" != *"$3"* ]]; then fail "$1: [$2] does not hold [$3]"; fi
}
finish() {
  if [[ $failures -ne 0 ]]; then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "all passed"
}

export ZUNO_PYRA_API_KEY="5b0f3c4e-7d1a-4e8b-9c2f-6a1d3e5f7b90"
export ZUNO_PYRA_ENCRYPTION_KEY="k3y-0f-16-bytes!"
export ZUNO_PYRA_FILE_BROWSER=""
unset ZUNO_PYRA_SECRETS_FILE ZUNO_PYRA_STORAGE_PROVIDER ZUNO_PYRA_STORAGE_BUCKET

# start_service DATA: starts the service with ProgramData=DATA, waits for its port file
# and sets service_pid and service_port.
start_service() {
  local data="$1" file="$1/quenmarot/zuno-pyra-local/port"
  mkdir -p "$data"
  ProgramData="$data" "$SERVICE" > "$data/service.out" 2> "$data/service.err" &
  service_pid=$!
  for _ in $(seq 1 600); do
    if [[ -f "$file" ]]; then
      service_port="$(sed -n 's/^port=//p' "$file")"
      return 0
    fi
    kill -0 "$service_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "the service did not start:" >&2
  cat "$data/service.err" >&2
  exit 1
}

# stop_service: SIGTERM, and the exit status it ended with in stop_status.
stop_service() {
  kill -TERM "$service_pid"
  stop_status=0
  wait "$service_pid" || stop_status=$?
  service_pid=""
}
