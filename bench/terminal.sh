#!/usr/bin/env bash
# Times gleaner showing a common word on the 80x25 screen in a tmux window: from the start of
# the program to the end of its run, a few runs, and their median.
#
#   bash bench/terminal.sh
#
# Settings (environment):
#   GLEANER_BIN            the gleaner binary to time; built in Release when not given
#   GLEANER_BENCH_WORK     where data goes (default bench/work, shared with bench/run.sh)
#   GLEANER_TERMINAL_SIZE  bytes of text searched (default 64 MiB)
#   GLEANER_TERMINAL_RUNS  runs (default 5)
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

size=${GLEANER_TERMINAL_SIZE:-$((64 * 1024 * 1024))}
runs=${GLEANER_TERMINAL_RUNS:-5}
[[ $size =~ ^[0-9]+$ && $size -gt 0 ]] || die "GLEANER_TERMINAL_SIZE must be a number of bytes, not '$size'"
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 ]] || die "GLEANER_TERMINAL_RUNS must be a whole number of at least 1"

install_missing tmux
command -v tmux >/dev/null || die "tmux is not available"
find_gleaner
open_work
make_seed "$rare_phrase"
text=$data/terminal-$size.txt
if [[ ! -s $text ]]; then
    say "making $text ($size bytes)"
    repeat_to_size "$text.part" "$size" "$data/seed.txt"
    mv "$text.part" "$text"
fi

# A tmux server of our own on a private socket, so that no user's server or settings count.
socket=gleaner-bench-$$
window=$(mktemp -d)
in_tmux() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'in_tmux kill-server 2>/dev/null || true; rm -rf "$window"' EXIT

# The window's shell takes the times itself, so that no process start of the harness counts.
cat >"$window/window.sh" <<SCRIPT
export LC_ALL=C.UTF-8
stty size >size
start=\$EPOCHREALTIME
'$gleaner' '$(dos_path "$text") "$common_word"' 2>/dev/null
status=\$?
end=\$EPOCHREALTIME
printf '%s %s\n' "\$status" "\$(( (\${end/./} - \${start/./}) / 1000 ))" >elapsed.part
mv elapsed.part elapsed
SCRIPT

times=()
for ((run = 1; run <= runs; run++)); do
    rm -f "$window/elapsed" "$window/size"
    in_tmux new-session -d -x 80 -y 25 -c "$window" "bash window.sh"
    for ((tick = 0; tick < 6000; tick++)); do
        [[ ! -e $window/elapsed ]] || break
        sleep 0.05
    done
    [[ -e $window/elapsed ]] || die "run $run did not end within five minutes"
    read -r status milliseconds <"$window/elapsed"
    [[ $(<"$window/size") == "25 80" ]] || die "the window was $(<"$window/size") (rows columns), not 25 80"
    ((status == 0)) || die "gleaner ended with status $status"
    say "run $run: $milliseconds ms"
    times+=("$milliseconds")
    in_tmux kill-server 2>/dev/null || true
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf '%s bytes, "%s" on the 80x25 screen in tmux %s: median of %s runs %s ms (runs: %s)\n' \
    "$size" "$common_word" "$(tmux -V | sed 's/^tmux //')" "$runs" "$median" "${times[*]}"
printf 'gleaner: %s (%s)\n' "$gleaner" "$("$gleaner" --version | sed -n 1p)"
