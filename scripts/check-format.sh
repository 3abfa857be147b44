#!/usr/bin/env bash
# Fails when a C++ file of src/, tests/, bench/ or tools/ is not formatted as .clang-format
# says, naming each such file. CLANG_FORMAT picks the binary (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" > /dev/null 2>&1; then
  echo "check-format: $clang_format not found (scripts/setup.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- src tests bench tools | grep -E '\.(cc|h|cpp|hpp)$')
unformatted=()
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$f" > /dev/null 2>&1; then
    unformatted+=("$f")
  fi
done

if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files; run $clang_format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
