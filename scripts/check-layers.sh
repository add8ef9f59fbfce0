#!/usr/bin/env bash
# Fails on an include that goes up a layer (run -> select -> scan -> report -> platform, all over
# common; help sits beside scan, over report), and on a POSIX or terminal header included outside
# src/platform/.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [common]="common"
  [platform]="common platform"
  [report]="common platform report"
  [scan]="common platform report scan"
  [help]="common platform report help"
  [select]="common platform report scan select"
  [run]="common platform report scan help select run"
)
system_headers='unistd|fcntl|signal|termios|poll|pty|dirent|iconv|langinfo|sys/[a-z_]+|linux/[a-z_]+|time'
faults=0
while IFS= read -r file; do
  layer=${file#src/}
  layer=${layer%%/*}
  [[ -n ${allowed[$layer]+set} ]] || continue
  while IFS= read -r included; do
    target=${included%%/*}
    [[ -n ${allowed[$target]+set} ]] || continue
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "$file: includes $included, a layer above $layer" >&2
      faults=$((faults + 1))
    fi
  done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
  if [[ $layer != platform ]] && grep -qE "^#include <($system_headers)\.h>" "$file"; then
    echo "$file: includes a system header outside src/platform/" >&2
    faults=$((faults + 1))
  fi
done < <(find src -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sort)
if ((faults)); then
  echo "layer check: $faults fault(s)" >&2
  exit 1
fi
echo "layer check: every include points down"
