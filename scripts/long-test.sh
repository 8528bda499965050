#!/usr/bin/env bash
# Conversions of many hours through the command, both engines: a 3.5-hour
# 44.1 kHz stereo stream (2.2 GB of PCM) must give the same "data" as
# mpg123 -w in a well-formed WAVE file; a 7-hour one (4.4 GB) must fail with
# no file left, the media engine before decoding. Needs about 7 GB of disk.
#   MP3WAVE_LONG_BUILD  build folder holding cli/mp3wave (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cli=${MP3WAVE_LONG_BUILD:-$root/build/release}/cli/mp3wave
[ -x "$cli" ] || { echo "no $cli: run scripts/setup.sh first"; exit 1; }
command -v mpg123 >/dev/null || { echo "mpg123 is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mp3wave-long.XXXXXX")
trap 'rm -rf "$work"' EXIT

# repeat COUNT OUTPUT: the 3-second fixture (no Info frame), COUNT times in a row.
repeat() {
  python3 - "$root/tests/data/cbr128_plain.mp3" "$1" "$2" <<'PY'
import sys
frames = open(sys.argv[1], 'rb').read()
with open(sys.argv[3], 'wb') as out:
    for _ in range(int(sys.argv[2])):
        out.write(frames)
PY
}

# check_wave WAVE REFERENCE: a well-formed RIFF whose "data" is the reference's.
check_wave() {
  python3 - "$1" "$2" <<'PY'
import os, struct, sys, filecmp

def chunks(path):
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        riff, riff_size, wave = struct.unpack('<4sI4s', f.read(12))
        assert riff == b'RIFF' and wave == b'WAVE', path
        assert riff_size == size - 8, (path, riff_size, size)
        found, at = {}, 12
        while at + 8 <= size:
            f.seek(at)
            cid, csize = struct.unpack('<4sI', f.read(8))
            found[cid] = (at + 8, csize)
            at += 8 + csize + (csize & 1)
        assert at == size, (path, at, size)
        return found

ours, ref = chunks(sys.argv[1]), chunks(sys.argv[2])
(a, n), (b, m) = ours[b'data'], ref[b'data']
assert n == m, ('data sizes differ', n, m)
with open(sys.argv[1], 'rb') as x, open(sys.argv[2], 'rb') as y:
    x.seek(a); y.seek(b)
    left = n
    while left:
        step = min(left, 1 << 24)
        assert x.read(step) == y.read(step), 'data differs'
        left -= step
print('  data: %d bytes, the same as mpg123\'s' % n)
PY
}

echo "-- 3.5 hours: 4200 copies of a 3-second stream"
repeat 4200 "$work/long.mp3"
mpg123 -q -w "$work/reference.wav" "$work/long.mp3"
for engine in codec media; do
  echo "- $engine engine"
  start=$(date +%s)
  "$cli" convert -q -e "$engine" -o "$work/out.wav" "$work/long.mp3" >/dev/null
  echo "  converted in $(( $(date +%s) - start )) s"
  check_wave "$work/out.wav" "$work/reference.wav"
  rm -f "$work/out.wav"
done
rm -f "$work/reference.wav" "$work/long.mp3"

echo "-- 7 hours: 8400 copies"
repeat 8400 "$work/seven.mp3"
for engine in media codec; do
  echo "- $engine engine"
  start=$(date +%s)
  status=0
  "$cli" convert -q -e "$engine" -o "$work/out.wav" "$work/seven.mp3" 2>"$work/message" >/dev/null || status=$?
  took=$(( $(date +%s) - start ))
  cat "$work/message"
  [ "$status" = 1 ] || { echo "exit status $status, expected 1"; exit 1; }
  grep -q "too long for a WAVE file" "$work/message" || { echo "no word of the WAVE limit"; exit 1; }
  [ -z "$(ls -A "$work" | grep -v -x -e seven.mp3 -e message)" ] || { echo "files left behind:"; ls -la "$work"; exit 1; }
  # The media engine knows the exact length up front and refuses at once.
  if [ "$engine" = media ] && [ "$took" -gt 10 ]; then echo "took $took s: not refused before decoding"; exit 1; fi
  echo "  refused in $took s"
done
echo "long conversions: passed"
