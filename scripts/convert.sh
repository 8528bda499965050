#!/usr/bin/env bash
# Converts MP3 files into WAVE files with the mp3wave command; without
# arguments it converts the bundled sample into build/sample.wav.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" release >/dev/null
tool="$root/build/release/cli/mp3wave"
if (($# == 0)); then
  "$tool" info "$root/examples/sample.mp3"
  exec "$tool" convert -f "$root/examples/sample.mp3" "$root/build/sample.wav"
fi
for arg in "$@"; do
  # Options: the arguments are the command's own (mp3wave convert --help).
  if [[ $arg == -* ]]; then exec "$tool" convert "$@"; fi
done
# Plain files: each one into NAME.wav beside it.
status=0
for file in "$@"; do
  "$tool" convert "$file" || status=$?
done
exit "$status"
