#!/usr/bin/env bash
# Runs every test: the optimised and the sanitizer builds here, then the
# Windows DLLs (x86 and x64) under Wine. MP3WAVE_SKIP_WINDOWS=1 leaves out the
# Windows part, which installs Wine and the mingw-w64 compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release asan
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs"
done
if [ "${MP3WAVE_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== tests: Windows DLLs under Wine"
  scripts/windows-test.sh
fi
