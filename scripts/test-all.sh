#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the layer check, the
# warnings-as-errors build and the format and static checks over it, then the sanitizer build,
# every test again under ThreadSanitizer, a valgrind run of typical searches, and
# last a one-minute run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-layers.sh
cmake --workflow --preset ci
bash scripts/check-style.sh build/ci
cmake --workflow --preset sanitize
cmake --workflow --preset tsan
bash scripts/valgrind-check.sh
bash scripts/fuzz-smoke.sh
