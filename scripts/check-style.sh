#!/usr/bin/env bash
# The code's format (.clang-format) and the static checks (.clang-tidy), both in check mode:
# nothing is changed, and any difference or finding fails. clang-tidy reads the compile
# commands of a configured build (build/ci by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: every file as .clang-format has it"
# clang-tidy goes on without a configuration it cannot read, and then finds nothing: each one
# must read.
for file in src/main.cpp tests/command_line_test.cpp; do
  if clang-tidy --dump-config "$file" 2>&1 >/dev/null | grep -q 'Error parsing'; then
    clang-tidy --dump-config "$file" 2>&1 >/dev/null | grep -A3 'error' >&2
    echo "clang-tidy: a configuration for $file does not read" >&2
    exit 1
  fi
done
# The files the build compiles; headers are checked through them.
mapfile -t compiled < <(git ls-files 'src/*.cpp' 'tests/*.cpp' | grep -v '^tests/preload/')
printf '%s\n' "${compiled[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null > "$build/clang-tidy.log" || {
  grep -E "warning:|error:" "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
  echo "clang-tidy: findings above" >&2
  exit 1
}
echo "clang-tidy: no findings"
