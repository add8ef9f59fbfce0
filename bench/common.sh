# shellcheck shell=bash
# The settings, tools and seed text that bench/run.sh and bench/terminal.sh share; sourced.
#
#   GLEANER_BIN          the gleaner binary to time; built in Release when not given
#   GLEANER_BENCH_WORK   where data and results go (default bench/work, reused between runs)

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${GLEANER_BENCH_WORK:-$repo/bench/work}

say() { printf '%s\n' "$*" >&2; }
die() { say "bench: $*"; exit 1; }

# Installs the Debian packages named that are missing.
install_missing() {
    local missing=() package
    for package in "$@"; do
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

# Sets gleaner to the binary to time, building it when GLEANER_BIN names none.
find_gleaner() {
    if [[ -n ${GLEANER_BIN:-} ]]; then
        gleaner=$(realpath "$GLEANER_BIN")
    else
        say "building gleaner (Release)"
        (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target gleaner >/dev/null)
        gleaner=$repo/build/release/gleaner
    fi
    [[ -x $gleaner ]] || die "no gleaner binary at $gleaner"
}

# Sets data to the folder the made data is kept in.
open_work() {
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    [[ $work != *[\'\"\ ]* ]] || die "the work directory must not hold quotes or blanks: $work"
    data=$work/data
    mkdir -p "$data"
}

# Every text file under /usr/include and /usr/share/doc, in a fixed order (grep -I skips
# binaries); it must not hold the phrase given, which the data made from it plants.
make_seed() {
    local absent_phrase=$1 seed=$data/seed.txt
    [[ -s $seed ]] && return 0
    say "collecting the machine's headers and documentation"
    # grep reports unreadable files with status 2; the files it could read are what counts.
    { LC_ALL=C grep -rIlZ --no-messages '' /usr/include /usr/share/doc || true; } | LC_ALL=C sort -z |
        xargs -0 cat -- >"$seed.part"
    [[ -s $seed.part ]] || die "found no text under /usr/include or /usr/share/doc"
    if LC_ALL=C grep -qiF -- "$absent_phrase" "$seed.part"; then die "the seed text already holds '$absent_phrase'"; fi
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

# gleaner takes one DOS command text; the host root is C:, and a path's slashes become backslashes.
dos_path() { printf 'C:%s' "${1//\//\\}"; }

# shellcheck disable=SC2034 # used by the scripts that source this
# The rare phrase is planted a few times into text that does not otherwise hold it.
rare_phrase='Quartz Lantern Zebra'
# shellcheck disable=SC2034
common_word='return'
