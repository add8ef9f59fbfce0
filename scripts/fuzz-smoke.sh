#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan and UBSan) and runs every target at once,
# each for about a minute (FUZZ_SECONDS) from a scratch copy of its seed corpus in fuzz/corpus/.
# Exits non-zero when a target crashes; the crashing inputs are kept in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
cmake --preset fuzz
cmake --build --preset fuzz

scratch="$(mktemp -d "${TMPDIR:-/tmp}/gleaner-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
declare -A runs
for corpus in fuzz/corpus/*/; do
  target="$(basename "$corpus")"
  work="$scratch/$target"
  mkdir -p "$work/corpus" "$work/crashes"
  cp "$corpus"* "$work/corpus/"
  # Inputs longer than the list reader's 4 KiB pieces and than several blocks are allowed.
  "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -artifact_prefix="$work/crashes/" "$work/corpus" > "$work/log" 2>&1 &
  runs[$target]=$!
done

status=0
for target in "${!runs[@]}"; do
  if wait "${runs[$target]}"; then
    echo "fuzz $target: $(grep -Eo 'Done [0-9]+ runs' "$scratch/$target/log" || echo 'done'), no crash"
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$scratch/$target/log"
    mkdir -p "build/fuzz/crashes/$target"
    cp "$scratch/$target/crashes/"* "build/fuzz/crashes/$target/" 2>/dev/null || true
    status=1
  fi
done
exit "$status"
