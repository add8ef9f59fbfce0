#!/usr/bin/env bash
# Times gleaner against grep, ripgrep and ugrep on data made from this machine's own files.
#
#   bash bench/run.sh                        full size: 1 GiB text, 256 MiB binary, 20,000 files
#   GLEANER_BENCH_SCALE=0.1 bash bench/run.sh    a tenth of every size, for a quick try
#
# Settings (environment):
#   GLEANER_BIN          the gleaner binary to time; built in Release when not given
#   GLEANER_BENCH_WORK   where data and results go (default bench/work, reused between runs)
#   GLEANER_BENCH_SCALE  a factor on every data size (default 1)
#   GLEANER_BENCH_RUNS   timed runs per command (default 5, at least 5 is sensible)
#   GLEANER_BASELINE     another gleaner binary (an earlier commit's release build), timed beside
#                        the current one at GLEANER_THREADS=1
#
# gleaner is timed with its default number of workers and with GLEANER_THREADS=1 (no threads).
# Each case also gives gleaner's peak resident set, and the longest time from a signal sent a
# few milliseconds into a run to the end of its process: SIGTERM, and a break (SIGINT, as the
# Ctrl+C key sends it) with the screen on.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${GLEANER_BENCH_WORK:-$repo/bench/work}
scale=${GLEANER_BENCH_SCALE:-1}
runs=${GLEANER_BENCH_RUNS:-5}

say() { printf '%s\n' "$*" >&2; }
die() { say "bench: $*"; exit 1; }

[[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] || die "GLEANER_BENCH_SCALE must be a positive number, not '$scale'"
[[ $runs =~ ^[0-9]+$ ]] && ((runs >= 2)) || die "GLEANER_BENCH_RUNS must be a whole number of at least 2"

scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { v = int(n * s); if (v < 1) v = 1; printf "%.0f", v }'; }
text_size=$(scaled $((1024 * 1024 * 1024)))
huge_size=$(scaled $((4 * 1024 * 1024 * 1024)))
binary_size=$(scaled $((256 * 1024 * 1024)))
file_count=$(scaled 20000)

# --- tools -----------------------------------------------------------------------------------

install_missing() {
    local wanted=(hyperfine time ripgrep grep ugrep) missing=() package
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    command -v apt-get >/dev/null || die "missing packages ${missing[*]} and no apt-get to install them"
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    # Ask the package lists once, and refresh them only when a package has no candidate.
    for package in "${missing[@]}"; do
        if apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: (none)' ||
            ! apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate:'; then
            say "refreshing the package lists"
            "${sudo[@]}" apt-get update -qq
            break
        fi
    done
    say "installing ${missing[*]}"
    "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

install_missing
for tool in hyperfine /usr/bin/time rg grep ugrep awk; do
    command -v "$tool" >/dev/null || die "$tool is not available"
done

if [[ -n ${GLEANER_BIN:-} ]]; then
    gleaner=$(realpath "$GLEANER_BIN")
else
    say "building gleaner (Release)"
    (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target gleaner >/dev/null)
    gleaner=$repo/build/release/gleaner
fi
[[ -x $gleaner ]] || die "no gleaner binary at $gleaner"
baseline=
if [[ -n ${GLEANER_BASELINE:-} ]]; then
    baseline=$(realpath "$GLEANER_BASELINE")
    [[ -x $baseline ]] || die "no baseline binary at $baseline"
fi

# --- data ------------------------------------------------------------------------------------

mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ $work != *[\'\"\ ]* ]] || die "the work directory must not hold quotes or blanks: $work"
data=$work/data
results=$work/results
mkdir -p "$data" "$results"

# The rare phrase is planted a few times into text that does not otherwise hold it.
rare_phrase='Quartz Lantern Zebra'
common_word='return'
binary_phrase='out of memory'
files_phrase='copyright'

# Every text file under /usr/include and /usr/share/doc, in a fixed order (grep -I skips binaries).
make_seed() {
    local seed=$data/seed.txt
    [[ -s $seed ]] && return 0
    say "collecting the machine's headers and documentation"
    # grep reports unreadable files with status 2; the files it could read are what counts.
    { LC_ALL=C grep -rIlZ --no-messages '' /usr/include /usr/share/doc || true; } | LC_ALL=C sort -z |
        xargs -0 cat -- >"$seed.part"
    [[ -s $seed.part ]] || die "found no text under /usr/include or /usr/share/doc"
    if LC_ALL=C grep -qiF -- "$rare_phrase" "$seed.part"; then die "the seed text already holds '$rare_phrase'"; fi
    mv "$seed.part" "$seed"
}

# Appends source to out until out holds at least size bytes, then cuts it to exactly size.
repeat_to_size() {
    local out=$1 size=$2
    shift 2
    : >"$out"
    while (($(stat -c %s "$out") < size)); do
        local file
        for file in "$@"; do
            cat -- "$file" >>"$out"
            (($(stat -c %s "$out") < size)) || break
        done
    done
    truncate -s "$size" "$out"
}

make_text() {
    local out=$data/big-$text_size.txt
    big_text=$out
    [[ -s $out ]] && return 0
    say "making $out ($text_size bytes)"
    repeat_to_size "$out.part" "$text_size" "$data/seed.txt"
    # Sixteen plantings of the rare phrase, each on a line of its own at the start of a 70-byte
    # block (so that gleaner finds every one of them too), spread evenly.
    local i line=$'\n'"$rare_phrase"$'\n'
    for ((i = 0; i < 16; i++)); do
        printf '%s' "$line" |
            dd of="$out.part" bs=1 seek=$(((text_size / 16 * i + text_size / 32) / 70 * 70)) conv=notrunc status=none
    done
    mv "$out.part" "$out"
}

# The large text four times over, the rare phrase with it.
make_huge() {
    local out=$data/huge-$huge_size.txt
    huge_text=$out
    [[ -s $out ]] && return 0
    say "making $out ($huge_size bytes)"
    repeat_to_size "$out.part" "$huge_size" "$big_text"
    mv "$out.part" "$out"
}

make_binary() {
    local out=$data/binary-$binary_size.dat
    big_binary=$out
    [[ -s $out ]] && return 0
    say "making $out ($binary_size bytes of shared libraries)"
    local libraries=()
    mapfile -d '' -t libraries < <(LC_ALL=C find /usr/lib -type f -name '*.so*' -size +1k -print0 | LC_ALL=C sort -z)
    ((${#libraries[@]})) || die "found no shared libraries under /usr/lib"
    repeat_to_size "$out.part" "$binary_size" "${libraries[@]}"
    mv "$out.part" "$out"
}

# file_count small text files of 40 lines each, cut from the repeated seed text.
make_files() {
    local dir=$data/files-$file_count
    small_files=$dir
    [[ -f $dir/.complete ]] && return 0
    say "making $file_count small files in $dir"
    rm -rf "$dir.part"
    mkdir -p "$dir.part"
    local lines=$((file_count * 40)) seed_lines
    seed_lines=$(wc -l <"$data/seed.txt")
    ((seed_lines > 0)) || die "the seed text has no lines"
    local copies=$(((lines + seed_lines - 1) / seed_lines)) i
    local sources=()
    for ((i = 0; i < copies; i++)); do sources+=("$data/seed.txt"); done
    # head stops reading early, which ends cat with SIGPIPE: no failure here.
    { cat -- "${sources[@]}" || true; } | head -n "$lines" | split -l 40 -d -a 5 --additional-suffix=.txt - "$dir.part/f"
    (($(find "$dir.part" -name 'f*.txt' | wc -l) == file_count)) || die "split made the wrong number of files"
    touch "$dir.part/.complete"
    rm -rf "$dir"
    mv "$dir.part" "$dir"
}

make_seed
make_text
make_huge
make_binary
make_files

# --- timing ----------------------------------------------------------------------------------

# gleaner takes one DOS command text; the host root is C:, and a path's slashes become backslashes.
dos_path() { printf 'C:%s' "${1//\//\\}"; }
# The report file, named in capitals as a DOS user would type it.
report=$work/REPORT.TXT
report_dos=$(dos_path "$report")

# The command text gleaner is given for a target and a phrase, with the screen off.
gleaner_text() { printf '%s "%s" //%s' "$(dos_path "$1")" "$2" "$report_dos"; }

# Checks that gleaner runs cleanly on the command text and writes its report; prints its peak memory.
peak_memory_kib() {
    local text=$1 timing=$results/time-v.txt
    rm -f "$report"
    /usr/bin/time -v -o "$timing" "$gleaner" "$text" >/dev/null || die "gleaner failed on: $text"
    [[ -s $report ]] || die "gleaner wrote no report on: $text"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing"
}

# The longest time, in milliseconds, from a signal to the end of gleaner's process, over signals
# sent at a few moments into a run of the command text. With "ended" given, only the runs that
# the signal ended count (a break acts at the next screen line: a scan that shows nothing more
# runs to its end, as it always has).
signal_milliseconds() {
    local signal=$1 text=$2 only_ended=${3:-} worst=0 delay pid start end status
    for delay in 0.005 0.01 0.02 0.04; do
        rm -f "$report"
        # Started with the signal's default action: a background job of a script ignores SIGINT.
        env --default-signal="$signal" "$gleaner" "$text" >/dev/null 2>&1 &
        pid=$!
        sleep "$delay"
        start=$(date +%s%N)
        if kill -"$signal" "$pid" 2>/dev/null; then
            status=0
            wait "$pid" || status=$?
            end=$(date +%s%N)
            if [[ -z $only_ended || $status -ne 0 ]] && ((end - start > worst)); then worst=$((end - start)); fi
        else
            wait "$pid" || true
        fi
    done
    awk -v ns="$worst" 'BEGIN { printf "%.1f", ns / 1e6 }'
}

summary=()

# run_case NAME GLEANER_TEXT [PEER_NAME PEER_COMMAND]...
# One hyperfine run per case; commands are split into words without a shell (-N), so that
# no shell start-up is timed or subtracted. Output goes to a pipe: GNU grep stops at the first
# match when its output is /dev/null, which would time nothing.
run_case() {
    local name=$1 text=$2
    shift 2
    say ""
    say "== $name"
    local rss stopping breaking
    rss=$(peak_memory_kib "$text")
    stopping=$(signal_milliseconds TERM "$text")
    # The same run with the screen on (one slash before the report file), where a break acts.
    breaking=$(signal_milliseconds INT "${text/ \/\// \/}" ended)
    local arguments=(--warmup 1 --runs "$runs" --ignore-failure --style basic -N --output pipe
        --prepare "rm -f '$report'"
        --export-json "$results/$name.json" --export-csv "$results/$name.csv"
        -n gleaner "'$gleaner' '$text'"
        -n "gleaner THREADS=1" "env GLEANER_THREADS=1 '$gleaner' '$text'")
    [[ -z $baseline ]] || arguments+=(-n "baseline" "env GLEANER_THREADS=1 '$baseline' '$text'")
    while (($#)); do
        arguments+=(-n "$1" "$2")
        shift 2
    done
    hyperfine "${arguments[@]}" >&2
    summary+=("$(awk -F, -v case_name="$name" -v rss="$rss" -v stopping="$stopping" -v breaking="$breaking" '
        NR == 1 { next }
        { name[NR] = $1; median[NR] = $4; if ($1 !~ /^(gleaner|baseline)/ && (best == "" || $4 < best)) best = $4 }
        END {
            for (i = 2; i <= NR; i++)
                printf "%-14s %-22s %10.1f ms %8.2fx\n", case_name, name[i], median[i] * 1000, median[i] / best
            printf "%-14s %-22s %10.1f MiB\n", case_name, "gleaner peak RSS", rss / 1024
            printf "%-14s %-22s %10.1f ms\n", case_name, "gleaner SIGTERM to exit", stopping
            printf "%-14s %-22s %10.1f ms\n", case_name, "gleaner break to exit", breaking
        }' "$results/$name.csv")")
}

peers_on() {
    local phrase=$1 file=$2
    printf '%s\0' \
        "grep -F -i -c" "grep -F -i -c '$phrase' '$file'" \
        "rg -F -i -c" "rg -F -i -c '$phrase' '$file'" \
        "rg --no-mmap" "rg --no-mmap -F -i -c '$phrase' '$file'" \
        "ugrep -F -i -c" "ugrep -F -i -c '$phrase' '$file'"
}

with_peers() {
    local name=$1 phrase=$2 file=$3 peers=()
    mapfile -d '' -t peers < <(peers_on "$phrase" "$file")
    run_case "$name" "$(gleaner_text "$file" "$phrase")" "${peers[@]}"
}

with_peers rare-phrase "$rare_phrase" "$big_text"
with_peers rare-4gib "$rare_phrase" "$huge_text"
with_peers common-word "$common_word" "$big_text"
with_peers binary "$binary_phrase" "$big_binary"
run_case small-files "$(gleaner_text "$small_files/*.txt" "$files_phrase")" \
    "rg -F -i -c" "rg -F -i -c '$files_phrase' '$small_files'" \
    "rg -j1 -F -i -c" "rg -j1 -F -i -c '$files_phrase' '$small_files'" \
    "grep -r -F -i -c" "grep -r -F -i -c '$files_phrase' '$small_files'"

printf '\nmedians of %s runs (ratio to the fastest peer), scale %s: text %s and %s bytes, binary %s bytes, %s files\n' \
    "$runs" "$scale" "$text_size" "$huge_size" "$binary_size" "$file_count"
printf '%-14s %-22s %13s %9s\n' case command median ratio
printf '%s\n' "${summary[@]}"
printf '\nmachine: %s, %s cores; %s; %s; %s; %s\n' \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" \
    "$(grep --version | head -n1)" "$(rg --version | head -n1)" "$(ugrep --version | head -n1)" \
    "$(hyperfine --version)"
printf 'hyperfine results: %s\n' "$results"
