#!/usr/bin/env bash
# Runs typical searches under valgrind (a pattern over a few files with a report file, and a
# search list) and fails on any memory error or leak, and on anything else valgrind has to say,
# such as a call it cannot follow. Uses the ci build, making it if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
# GLEANER_BINARY may name another build of the program.
binary="${GLEANER_BINARY:-$PWD/build/ci/gleaner}"
if [[ -z "${GLEANER_BINARY:-}" && ! -x "$binary" ]]; then
  cmake --preset ci
  cmake --build --preset ci --target gleaner
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/gleaner-valgrind.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/docs"
for n in 1 2 3; do
  { for line in $(seq 1 400); do echo "line $line of file $n: some text, and a Phrase now and then"; done; } > "$work/docs/note$n.txt"
done
head -c 200000 /dev/urandom > "$work/docs/binary.dat"
printf 'docs\\note1.txt\r\ndocs\\*.dat\r\nmissing.txt\r\n' > "$work/list.lst"

status=0
run() {
  echo "valgrind: gleaner $1"
  rm -f "$work/valgrind.log"
  if ! (cd "$work" && valgrind -q --log-file="$work/valgrind.log" --error-exitcode=1 --leak-check=full \
          --errors-for-leak-kinds=definite,indirect "$binary" "$1" > "$work/screen.txt") ||
     [[ -s "$work/valgrind.log" ]]; then
    cat "$work/valgrind.log"
    echo "valgrind found errors or leaks, or warned, in: gleaner $1"
    status=1
  fi
}
run 'docs\*.txt "phrase" /report.txt -p -2'
run '-list.lst "phrase" //report.txt'
run 'docs\note2.txt "no such phrase"'
grep -q 'FILE: ' "$work/report.txt" || { echo "valgrind: the searches wrote no report"; status=1; }
exit "$status"
