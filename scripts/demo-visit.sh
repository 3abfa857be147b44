#!/usr/bin/env bash
# Posts a simulated visit of the demo device to a running service and prints the answer.
#
#   scripts/demo-visit.sh [--url URL] [--key API_KEY] [--scenario NAME] [-- devsim options]
#
# URL: --url, else ZUNO_PYRA_URL, else http://127.0.0.1 on the port of the service running on
# this checkout's data folder (scripts/service-port.sh; ProgramData as for that service).
# API key: --key, else ZUNO_PYRA_API_KEY, else the one in build/secrets.env.
# Scenario: fot-patient (default), fot-verification, spiro-patient or spiro-syringe (six
# strokes each way of a 3-litre syringe: a verification that passes); the options after
# "--" go to devsim unchanged (see devsim --help). DEVSIM names a devsim binary to use
# instead of building the release one.
# The answer (the visit's Results JSON) goes to standard output, the HTTP status and the
# decoded quick answer to standard error; the exit status is 0 only for an answer with
# status 200.
set -euo pipefail
cd "$(dirname "$0")/.."

url="${ZUNO_PYRA_URL:-}"
key="${ZUNO_PYRA_API_KEY:-}"
scenario="fot-patient"
devsim_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --url) url="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --scenario) scenario="$2"; shift 2 ;;
    --) shift; devsim_args=("$@"); break ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo-visit: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

# The key goes only to a port learnt from the service itself, unless a URL is given.
if [[ -z "$url" ]]; then
  port="$(scripts/service-port.sh)" || {
    echo "demo-visit: start the service first (scripts/run.sh), or pass --url" >&2
    exit 1
  }
  url="http://127.0.0.1:$port"
fi

if [[ -z "$key" && -f build/secrets.env ]]; then
  key="$(sed -n 's/^ZUNO_PYRA_API_KEY=//p' build/secrets.env | tail -n 1)"
fi
if [[ -z "$key" ]]; then
  echo "demo-visit: no API key: pass --key, set ZUNO_PYRA_API_KEY or configure the build once" >&2
  exit 2
fi

devsim="${DEVSIM:-build/release/tools/devsim/devsim}"
if [[ ! -x "$devsim" ]]; then
  cmake --preset release >&2
  cmake --build --preset release --target devsim >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$devsim" "$scenario" "${devsim_args[@]}" > "$work/visit.json"

# The key goes to curl through its configuration on standard input, never on a command line.
status="$(printf 'header = "Authorization: Bearer %s"\n' "$key" |
  curl --silent --show-error --config - \
    --header "Content-Type: application/json" \
    --data-binary "@$work/visit.json" \
    --output "$work/answer.json" --write-out '%{http_code}' \
    "${url%/}/api/v1/visit")"
cat "$work/answer.json"
echo
echo "demo-visit: $scenario visit posted to ${url%/}/api/v1/visit: HTTP $status" >&2
# The quick answer is base64 text inside the answer ("P" or "F" for a verification).
quick="$(sed -n 's/.*"quick":"\([A-Za-z0-9+\/=]*\)".*/\1/p' "$work/answer.json")"
if [[ -n "$quick" ]]; then
  echo "demo-visit: quick answer: $(printf '%s' "$quick" | base64 -d | tr '\n' ' ')" >&2
fi
[[ "$status" == "200" ]]
