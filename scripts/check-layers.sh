#!/usr/bin/env bash
# Fails on an include that goes up a layer or sideways (run -> select -> scan -> report ->
# platform, all over common; help sits beside scan, over report; in platform, dos and console sit
# side by side over process), and on a POSIX or terminal header included outside src/platform/.
set -euo pipefail
cd "$(dirname "$0")/.."
platform="platform/process platform/dos platform/console"
declare -A allowed=(
  [common]="common"
  [platform/process]="common platform/process"
  [platform/dos]="common platform/process platform/dos"
  [platform/console]="common platform/process platform/console"
  [report]="common $platform report"
  [scan]="common $platform report scan"
  [help]="common $platform report help"
  [select]="common $platform report scan select"
  [run]="common $platform report scan help select run"
)
# The layer of a path under src/: its first folder, or its first two in platform.
layer_of() {
  local first=${1%%/*}
  if [[ $first == platform && $1 == platform/*/* ]]; then
    local rest=${1#platform/}
    echo "platform/${rest%%/*}"
  else
    echo "$first"
  fi
}
system_headers='unistd|fcntl|signal|termios|poll|pty|dirent|iconv|langinfo|sys/[a-z_]+|linux/[a-z_]+|time'
faults=0
while IFS= read -r file; do
  layer=$(layer_of "${file#src/}")
  if [[ -z ${allowed[$layer]+set} ]]; then
    if [[ $layer == platform* ]]; then
      echo "$file: sits in no part of platform ($platform)" >&2
      faults=$((faults + 1))
    fi
    continue
  fi
  while IFS= read -r included; do
    target=$(layer_of "$included")
    if [[ -z ${allowed[$target]+set} ]]; then
      [[ $target == platform* ]] || continue
      echo "$file: includes $included, in no part of platform" >&2
      faults=$((faults + 1))
    elif [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      if [[ " ${allowed[$target]} " == *" $layer "* ]]; then
        echo "$file: includes $included, a layer above $layer" >&2
      else
        echo "$file: includes $included, a layer beside $layer" >&2
      fi
      faults=$((faults + 1))
    fi
  done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
  if [[ $layer != platform/* ]] && grep -qE "^#include <($system_headers)\.h>" "$file"; then
    echo "$file: includes a system header outside src/platform/" >&2
    faults=$((faults + 1))
  fi
done < <(find src -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sort)
if ((faults)); then
  echo "layer check: $faults fault(s)" >&2
  exit 1
fi
echo "layer check: every include points down"
