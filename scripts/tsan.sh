#!/usr/bin/env bash
# Builds the "tsan" preset (ThreadSanitizer) and runs every test under it; any
# data race or other report fails the run. No report is suppressed. libmpg123
# is not instrumented: races inside it would not be seen, but each decoder
# handle is only ever used by one thread (the converting one, or the worker
# that decodes one stretch with it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
