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
exec "$tool" convert "$@"
