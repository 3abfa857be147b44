#!/usr/bin/env bash
# Runs every example of docs/api.md, in order and in one shell, against a service started on
# a scratch data folder with the checkout's build/secrets.env, as a reader runs them, and
# compares what each prints with the text block that follows it ("…" matches any text).
#   api_examples_test.sh SERVICE DEVSIM
set -uo pipefail
SERVICE="$1"
export DEVSIM="$2"
cd "$(dirname "$0")/../.."
source tests/scripts/lib.sh
[[ -f build/secrets.env ]] || { echo "build/secrets.env is missing: configure once" >&2; exit 1; }
# The keys as the examples read them.
unset ZUNO_PYRA_API_KEY ZUNO_PYRA_ENCRYPTION_KEY
export ZUNO_PYRA_SECRETS_FILE="$PWD/build/secrets.env"
export ProgramData="$scratch/data"
start_service "$ProgramData"

python3 - docs/api.md "$scratch" <<'PY'
import re, subprocess, sys
doc, scratch = sys.argv[1], sys.argv[2]
text = open(doc, encoding="utf-8").read()
blocks = re.findall(r"```(\w+)\n(.*?)```", text, re.S)
pairs, i = [], 0
while i < len(blocks):
    kind, body = blocks[i]
    if kind == "sh":
        if i + 1 >= len(blocks) or blocks[i + 1][0] != "text":
            sys.exit(f"example {len(pairs) + 1} has no text block after it")
        pairs.append((body, blocks[i + 1][1]))
        i += 2
    else:
        i += 1
marker = "@@@ example output ends @@@"
script = "".join(f"{body}\necho '{marker}'\n" for body, _ in pairs)
run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=280)
outputs = run.stdout.split(marker + "\n")
failed = 0
for n, (body, want) in enumerate(pairs, 1):
    got = outputs[n - 1] if n - 1 < len(outputs) else "(nothing: the examples stopped)"
    pattern = "".join(".*" if c == "…" else re.escape(c) for c in want)
    if not re.fullmatch(pattern, got, re.S):
        failed += 1
        print(f"FAILED: example {n}:\n{body}\nprinted:\n{got}\nwanted:\n{want}", file=sys.stderr)
if failed or run.returncode != 0:
    print(f"{failed} of {len(pairs)} examples differ; standard error:\n{run.stderr}", file=sys.stderr)
    sys.exit(1)
print(f"{len(pairs)} examples as documented")
PY
status=$?
stop_service
[[ $status -eq 0 ]] || fail "the examples of docs/api.md"
expect_eq "stop status" "$stop_status" "0"
finish
