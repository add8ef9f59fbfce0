#!/usr/bin/env bash
# Installs the Debian packages one task needs, where they are missing:
#   build (the default)  building the program and searching with it: cmake, ninja, a compiler
#   package              and what cpack needs for the Debian package's dependencies
#   test                 and everything scripts/test-all.sh runs
# The build and package sets come without the packages they merely recommend; the test set
# takes them, as the tools it runs (valgrind, clang's fuzzer) are tried with them.
set -euo pipefail
build_set=(cmake ninja-build g++)
package_set=(dpkg-dev file)
test_set=(libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-14-dev valgrind locales
          clang-format clang-tidy groff-base man-db lintian)
recommends=(--no-install-recommends)
case "${1:-build}" in
  build) packages=("${build_set[@]}") ;;
  package) packages=("${build_set[@]}" "${package_set[@]}") ;;
  test) packages=("${build_set[@]}" "${package_set[@]}" "${test_set[@]}"); recommends=() ;;
  *) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac
missing=()
for name in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' || missing+=("$name")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi
