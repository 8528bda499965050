#!/usr/bin/env bash
# Converts MP3 files into WAVE files with the mp3wave command; without
# arguments it converts the bundled sample into build/sample.wav. The first
# run installs what is missing and builds the library and the command (not
# the tests); the arguments are the command's own (mp3wave convert --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$root/build/release/cli/mp3wave"
if [ ! -x "$tool" ]; then
  echo "convert.sh: building the library and the mp3wave command (first run only) ..." >&2
  "$root/scripts/setup.sh" --only mp3wave_cli release >/dev/null
  echo "convert.sh: built $tool" >&2
else
  # Later runs only bring the command up to date, in a moment when nothing changed.
  cmake --build --preset release --target mp3wave_cli >/dev/null ||
    { echo "convert.sh: building the command failed; run: cmake --build --preset release --target mp3wave_cli" >&2; exit 1; }
fi
if (($# == 0)); then
  "$tool" info "$root/examples/sample.mp3"
  exec "$tool" convert -f -o "$root/build/sample.wav" "$root/examples/sample.mp3"
fi
exec "$tool" convert "$@"
