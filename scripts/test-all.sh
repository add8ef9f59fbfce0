#!/usr/bin/env bash
# Builds and runs every test: the warnings-as-errors build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --workflow --preset ci
cmake --workflow --preset sanitize
