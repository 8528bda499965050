#!/usr/bin/env bash
# Builds the optimised and the sanitizer builds and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release asan
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs"
done
