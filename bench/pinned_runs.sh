#!/bin/sh
# The paired runs against mpg123 on the 10-minute files (128 and 320 kbit/s)
# and the hour-long file, the whole benchmark process (and so both
# converters) pinned with taskset to 1, 2 and 4 CPUs, for both engines.
# Usage: bench/pinned_runs.sh [build dir] [first CPU]
set -eu
build=${1:-build/release}
first=${2:-0}
for count in 1 2 4; do
  cpus="$first-$((first + count - 1))"
  for bench in acm_convert_bench wm_convert_bench; do
    echo "== $bench on CPUs $cpus"
    taskset -c "$cpus" "$build/bench/$bench" --benchmark_filter='AgainstMpg123' \
      --benchmark_counters_tabular=true 2>/dev/null | grep -E 'AgainstMpg123'
  done
done
