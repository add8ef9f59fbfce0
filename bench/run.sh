#!/usr/bin/env bash
# Times gleaner against grep, ripgrep and ugrep on data made from this machine's own files.
#
#   bash bench/run.sh                        full size: 1 GiB text, 256 MiB binary, 20,000 files
#   GLEANER_BENCH_SCALE=0.1 bash bench/run.sh    a tenth of every size, for a quick try
#
# Settings (environment):
#   GLEANER_BIN            the gleaner binary to time; built in Release when not given
#   GLEANER_BENCH_WORK     where data and results go (default bench/work, reused between runs)
#   GLEANER_BENCH_SCALE    a factor on every data size (default 1)
#   GLEANER_BENCH_RUNS     timed runs per command (default 5, at least 5 is sensible)
#   GLEANER_BENCH_CASES    the cases to run, blank-separated (default all; see all_cases)
#   GLEANER_BENCH_RESULTS  a file to write the summary to as markdown, with the machine and commit
#   GLEANER_BASELINE       another gleaner binary (an earlier commit's release build), timed beside
#                          the current one at GLEANER_THREADS=1
#
# gleaner is timed with its default number of workers and with GLEANER_THREADS=1 (no threads).
# Each case also gives every command's match count and peak resident set, and the longest time
# from a signal sent a few milliseconds into a run to the end of gleaner's process: SIGTERM, and
# a break (SIGINT, as the Ctrl+C key sends it) with the screen on.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

scale=${GLEANER_BENCH_SCALE:-1}
runs=${GLEANER_BENCH_RUNS:-5}
results_markdown=
[[ -z ${GLEANER_BENCH_RESULTS:-} ]] || results_markdown=$(realpath -m -- "$GLEANER_BENCH_RESULTS")

[[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] || die "GLEANER_BENCH_SCALE must be a positive number, not '$scale'"
[[ $runs =~ ^[0-9]+$ && $runs -ge 2 ]] || die "GLEANER_BENCH_RUNS must be a whole number of at least 2"

all_cases=(rare-phrase rare-4gib common-word common-word-pipe common-word-file binary small-files
    list-find list-dos list-find-200k big-folder)
declare -A selected=()
for name in ${GLEANER_BENCH_CASES:-${all_cases[*]}}; do
    [[ " ${all_cases[*]} " == *" $name "* ]] || die "no case '$name'; the cases are: ${all_cases[*]}"
    selected[$name]=1
done
((${#selected[@]})) || die "GLEANER_BENCH_CASES names no case; the cases are: ${all_cases[*]}"
if [[ -n ${selected[list-find-200k]:-} && -z ${selected[list-find]:-} ]]; then
    say "list-find-200k is measured per entry against list-find: running list-find too"
    selected[list-find]=1
fi
wanted() {
    local name
    for name in "$@"; do [[ -z ${selected[$name]:-} ]] || return 0; done
    return 1
}

scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { v = int(n * s); if (v < 1) v = 1; printf "%.0f", v }'; }
text_size=$(scaled $((1024 * 1024 * 1024)))
huge_size=$(scaled $((4 * 1024 * 1024 * 1024)))
binary_size=$(scaled $((256 * 1024 * 1024)))
file_count=$(scaled 20000)
folder_count=$(scaled 200000)

# --- tools -----------------------------------------------------------------------------------

install_missing hyperfine time ripgrep grep ugrep
for tool in hyperfine /usr/bin/time rg grep ugrep awk xargs; do
    command -v "$tool" >/dev/null || die "$tool is not available"
done

find_gleaner
baseline=
if [[ -n ${GLEANER_BASELINE:-} ]]; then
    baseline=$(realpath "$GLEANER_BASELINE")
    [[ -x $baseline ]] || die "no baseline binary at $baseline"
fi

# --- data ------------------------------------------------------------------------------------

open_work
results=$work/results
mkdir -p "$results"

binary_phrase='out of memory'
files_phrase='copyright'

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
        # shellcheck disable=SC2017 # rounded down to the start of a block on purpose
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

# A folder of count small text files of 40 lines each, cut from the repeated seed text by one
# split, and beside it two search lists of its files: find_list as find writes it from inside
# the folder (./f00000.txt), dos_list as a DOS user types one (.\F00000.TXT, CR LF).
make_files() {
    local count=$1 dir=$data/files-$1
    files_dir=$dir
    find_list=$dir.find.lst
    dos_list=$dir.dos.lst
    if [[ ! -f $dir/.complete ]]; then
        say "making $count small files in $dir"
        rm -rf "$dir.part" "$find_list" "$dos_list"
        mkdir -p "$dir.part"
        local lines=$((count * 40)) seed_lines last=$((count - 1))
        seed_lines=$(wc -l <"$data/seed.txt")
        ((seed_lines > 0)) || die "the seed text has no lines"
        local copies=$(((lines + seed_lines - 1) / seed_lines)) digits=$((${#last} > 5 ? ${#last} : 5)) i
        local sources=()
        for ((i = 0; i < copies; i++)); do sources+=("$data/seed.txt"); done
        # head stops reading early, which ends cat with SIGPIPE: no failure here.
        { cat -- "${sources[@]}" || true; } | head -n "$lines" |
            split -l 40 -d -a "$digits" --additional-suffix=.txt - "$dir.part/f"
        (($(find "$dir.part" -name 'f*.txt' | wc -l) == count)) || die "split made the wrong number of files"
        touch "$dir.part/.complete"
        rm -rf "$dir"
        mv "$dir.part" "$dir"
    fi
    [[ -s $find_list && -s $dos_list ]] && return 0
    say "making the search lists of $dir"
    (cd "$dir" && find . -name '*.txt') >"$find_list.part"
    (($(wc -l <"$find_list.part") == count)) || die "find listed the wrong number of files in $dir"
    sed 's|/|\\|g; s/$/\r/' "$find_list.part" | tr '[:lower:]' '[:upper:]' >"$dos_list.part"
    mv "$dos_list.part" "$dos_list"
    mv "$find_list.part" "$find_list"
}

make_seed "$rare_phrase"
if wanted rare-phrase rare-4gib common-word common-word-pipe common-word-file; then make_text; fi
if wanted rare-4gib; then make_huge; fi
if wanted binary; then make_binary; fi
if wanted small-files list-find list-dos; then
    make_files "$file_count"
    small_files=$files_dir small_find=$find_list small_dos=$dos_list
fi
if wanted list-find-200k big-folder; then
    make_files "$folder_count"
    big_folder=$files_dir big_find=$find_list
fi

# --- timing ----------------------------------------------------------------------------------

# The report file, named in capitals as a DOS user would type it.
report=$work/REPORT.TXT
report_dos=$(dos_path "$report")

# The command text gleaner is given for a target and a phrase, with the screen off.
gleaner_text() { printf '%s "%s" //%s' "$(dos_path "$1")" "$2" "$report_dos"; }
# The same for a search list.
list_text() { printf -- '-%s "%s" //%s' "$(dos_path "$1")" "$2" "$report_dos"; }
# The command text for a target and a phrase with the screen on and no report file.
screen_text() { printf '%s "%s"' "$(dos_path "$1")" "$2"; }

# How run_case runs its commands; a case sets them for its call.
case_dir=$work    # the directory the commands start in
case_output=pipe  # standard output: pipe, or file
case_unit=blocks  # what is counted: blocks (gleaner) beside lines (peers), or files with a match

# Runs one command of the case once, untimed, as hyperfine runs it, and fails the bench when it
# fails or writes nothing. Prints its matches and its peak memory in KiB, tab-separated.
check_command() {
    local name=$1 command=$2 out=$results/check.out timing=$results/time-v.txt status=0
    rm -f "$report" "$out"
    # The command is written in the shell's quoting, by which hyperfine splits it into words.
    if [[ $case_output == file ]]; then
        eval "/usr/bin/time -v -o '$timing' $command" >"$out" || status=$?
    else
        eval "/usr/bin/time -v -o '$timing' $command" | cat >"$out" || status=$?
    fi
    ((status == 0)) || die "'$name' ended with status $status: $command"
    local ours=
    [[ $command != *"'$gleaner'"* && ( -z $baseline || $command != *"'$baseline'"* ) ]] || ours=1
    [[ -z $ours || ! -e $report ]] || out=$report
    [[ -s $out ]] || die "'$name' wrote nothing: $command"
    local matches
    if [[ -n $ours && $case_unit == files ]]; then
        matches=$(awk '/^FILE: / { files++ } /--NOT FOUND\r?$/ { missed++ } END { print files - missed " files" }' "$out")
    elif [[ -n $ours ]]; then
        matches=$(awk '/^--  / { blocks++ } END { print blocks + 0 " blocks" }' "$out")
    elif [[ $case_unit == files ]]; then
        # One line a file, with its count after the last colon; grep -r counts the files without too.
        matches=$(awk -F: '$NF > 0 { files++ } END { print files + 0 " files" }' "$out")
    elif [[ $command == *" -c "* ]]; then
        matches=$(awk -F: '{ lines += $NF } END { print lines + 0 " lines" }' "$out")
    else
        matches="$(wc -l <"$out") lines"
    fi
    rm -f "$out"
    printf '%s\t%s\n' "$matches" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Rows of the summary: case, what, value, unit, ratio, matches, peak MiB (tab-separated).
summary=()
row() {
    local IFS=$'\t'
    summary+=("$*")
}
declare -A median=() # seconds, by "case/command"

# run_case NAME GLEANER_TEXT [PEER_NAME PEER_COMMAND]...
# One hyperfine run per case; commands are split into words without a shell (-N), so that
# no shell start-up is timed or subtracted, and standard output goes to a pipe (GNU grep stops
# at the first match when its output is /dev/null, which would time nothing) or to a file that
# hyperfine opens afresh for each run.
run_case() {
    local name=$1 text=$2
    shift 2
    say ""
    say "== $name"
    cd "$case_dir"
    local commands=(gleaner "'$gleaner' '$text'" "gleaner THREADS=1" "env GLEANER_THREADS=1 '$gleaner' '$text'")
    [[ -z $baseline ]] || commands+=(baseline "env GLEANER_THREADS=1 '$baseline' '$text'")
    commands+=("$@")
    local i checked=() line
    for ((i = 0; i < ${#commands[@]}; i += 2)); do
        line=$(check_command "${commands[i]}" "${commands[i + 1]}")
        checked+=("$line")
        say "${commands[i]}: ${line%%$'\t'*}"
    done
    local stopping breaking
    stopping=$(signal_milliseconds TERM "$text")
    # The same run with the screen on (one slash before the report file), where a break acts.
    breaking=$(signal_milliseconds INT "${text/ \/\// \/}" ended)
    local output=pipe
    [[ $case_output != file ]] || output=$results/stdout.txt
    local arguments=(--warmup 1 --runs "$runs" --ignore-failure --style basic -N --output "$output"
        --prepare "rm -f '$report'" --export-json "$results/$name.json" --export-csv "$results/$name.csv")
    for ((i = 0; i < ${#commands[@]}; i += 2)); do arguments+=(-n "${commands[i]}" "${commands[i + 1]}"); done
    hyperfine "${arguments[@]}" >&2
    rm -f "$results/stdout.txt"
    cd "$work"

    local command seconds best=
    while IFS=, read -r command _ _ seconds _; do
        median[$name/$command]=$seconds
        if [[ $command != gleaner* && $command != baseline ]] &&
            { [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
            best=$seconds
        fi
    done < <(tail -n +2 "$results/$name.csv")
    for ((i = 0; i < ${#commands[@]}; i += 2)); do
        command=${commands[i]}
        seconds=${median[$name/$command]}
        line=${checked[i / 2]}
        row "$name" "$command" "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')" ms \
            "$(if [[ -n $best ]]; then ratio "$seconds" "$best"; else echo -; fi)" "${line%%$'\t'*}" \
            "$(awk -v k="${line##*$'\t'}" 'BEGIN { printf "%.1f", k / 1024 }')"
    done
    row "$name" "gleaner SIGTERM to exit" "$stopping" ms - - -
    row "$name" "gleaner break to exit" "$breaking" ms - - -
    [[ -z $baseline ]] ||
        row "$name" "THREADS=1 against baseline" - - \
            "$(ratio "${median[$name/gleaner THREADS=1]}" "${median[$name/baseline]}")" - -
}

# per_entry CASE ENTRIES [AGAINST_CASE AGAINST_ENTRIES]
# Rows of gleaner's time an entry of a search list takes, and its ratio to another case's.
per_entry() {
    local name=$1 entries=$2 against=${3:-} against_entries=${4:-} who each other
    for who in gleaner "gleaner THREADS=1" ${baseline:+baseline}; do
        each=$(awk -v s="${median[$name/$who]}" -v n="$entries" 'BEGIN { printf "%.2f", s * 1e6 / n }')
        if [[ -n $against ]]; then
            other=$(awk -v s="${median[$against/$who]}" -v n="$against_entries" 'BEGIN { printf "%.2f", s * 1e6 / n }')
            row "$name" "$who per entry, to $against" "$each" µs "$(ratio "$each" "$other")" - -
        else
            row "$name" "$who per entry" "$each" µs - - -
        fi
    done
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

# The common word with the screen on and no report file, its lines to standard output, beside
# peers that write their matching lines the same way.
to_output() {
    local name=$1
    case_output=$2 run_case "$name" "$(screen_text "$big_text" "$common_word")" \
        "LC_ALL=C grep -F -i" "env LC_ALL=C grep -F -i '$common_word' '$big_text'" \
        "rg -F -i" "rg -F -i '$common_word' '$big_text'"
}

# A search list run from the folder of its files, against ripgrep given the same list and
# gleaner's own pattern walk of the same files.
list_case() {
    local name=$1 list=$2
    case_dir=$small_files case_unit=files run_case "$name" "$(list_text "$list" "$files_phrase")" \
        "xargs rg -F -i -c" "xargs -a '$small_find' rg -F -i -c '$files_phrase'" \
        "pattern walk (gleaner)" "'$gleaner' '$(gleaner_text "$small_files/*.txt" "$files_phrase")'"
}

if wanted rare-phrase; then with_peers rare-phrase "$rare_phrase" "$big_text"; fi
if wanted rare-4gib; then with_peers rare-4gib "$rare_phrase" "$huge_text"; fi
if wanted common-word; then with_peers common-word "$common_word" "$big_text"; fi
if wanted common-word-pipe; then to_output common-word-pipe pipe; fi
if wanted common-word-file; then to_output common-word-file file; fi
if wanted binary; then with_peers binary "$binary_phrase" "$big_binary"; fi
if wanted small-files; then
    case_unit=files run_case small-files "$(gleaner_text "$small_files/*.txt" "$files_phrase")" \
        "rg -F -i -c" "rg -F -i -c '$files_phrase' '$small_files'" \
        "rg -j1 -F -i -c" "rg -j1 -F -i -c '$files_phrase' '$small_files'" \
        "grep -r -F -i -c" "grep -r -F -i -c '$files_phrase' '$small_files'"
fi
if wanted list-find; then
    list_case list-find "$small_find"
    per_entry list-find "$file_count"
fi
if wanted list-dos; then list_case list-dos "$small_dos"; fi
if wanted list-find-200k; then
    case_dir=$big_folder case_unit=files run_case list-find-200k "$(list_text "$big_find" "$files_phrase")" \
        "xargs rg -F -i -c" "xargs -a '$big_find' rg -F -i -c '$files_phrase'"
    per_entry list-find-200k "$folder_count" list-find "$file_count"
fi
if wanted big-folder; then
    case_unit=files run_case big-folder "$(gleaner_text "$big_folder/*.txt" "$files_phrase")" \
        "rg -F -i -c" "rg -F -i -c '$files_phrase' '$big_folder'"
fi

# --- summary ---------------------------------------------------------------------------------

heading=$(printf 'medians of %s runs (ratio to the fastest peer), scale %s: text %s and %s bytes, binary %s bytes, %s and %s files' \
    "$runs" "$scale" "$text_size" "$huge_size" "$binary_size" "$file_count" "$folder_count")
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ -z $(git -C "$repo" status --porcelain 2>/dev/null) ]] || commit+=" (dirty)"
machine="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores"
versions="$("$gleaner" --version | sed -n 1p)${baseline:+; baseline $("$baseline" --version | sed -n 1p)}; $(grep --version | sed -n 1p); $(rg --version | sed -n 1p); $(ugrep --version | sed -n 1p); $(hyperfine --version)"

printf '\n%s\n' "$heading"
printf '%s\n' "${summary[@]}" | awk -F'\t' '
    BEGIN { printf "%-16s %-42s %12s %8s %14s %9s\n", "case", "command", "median", "ratio", "matches", "peak MiB" }
    { printf "%-16s %-42s %12s %8s %14s %9s\n", $1, $2, $3 == "-" ? "-" : $3 " " $4, $5, $6, $7 }'
printf '\nmachine: %s; commit %s of %s; %s\n' "$machine" "$commit" "$repo" "$versions"
printf 'hyperfine results: %s\n' "$results"

if [[ -n $results_markdown ]]; then
    {
        printf '# Benchmark results\n\n'
        printf -- '- machine: %s\n- commit: %s\n- date: %s\n- gleaner: %s\n- tools: %s\n\n%s.\n\n' \
            "$machine" "$commit" "$(date -u '+%Y-%m-%d %H:%M UTC')" "$gleaner" "$versions" "$heading"
        printf '%s\n' "${summary[@]}" | awk -F'\t' '
            BEGIN { print "| case | command | median | ratio | matches | peak MiB |"; print "|---|---|---:|---:|---:|---:|" }
            { printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3 == "-" ? "-" : $3 " " $4, $5, $6, $7 }'
    } >"$results_markdown"
    say "summary written to $results_markdown"
fi
