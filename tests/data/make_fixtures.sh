#!/usr/bin/env bash
# Makes the small MP3 fixtures of tests/data and examples/sample.mp3 from
# synthesized audio (sox, lame, ffmpeg). The files are committed; run this
# again only to change them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Two tones and a sweep, so that every block of output differs.
sox -n -r 44100 -c 2 -b 16 st44.wav synth 3 sine 440 sine 660 gain -3
sox -n -r 48000 -c 2 -b 16 st48.wav synth 2 sine 300-3000 sine 500 gain -3
sox -n -r 22050 -c 1 -b 16 mono22.wav synth 2 sine 220-2200 gain -3
sox -n -r 8000 -c 1 -b 16 mono8.wav synth 2 sine 330 gain -3

# CBR with a LAME/Xing tag frame and an ID3v2.3 tag with UTF-16 text frames.
lame --quiet -b 128 --id3v2-only --id3v2-utf16 --tt "Fixture" --ta "mp3wave" st44.wav "$here/cbr128_tagged.mp3"
# CBR without any tag frame (no gapless information).
lame --quiet -b 128 -t st44.wav "$here/cbr128_plain.mp3"
# VBR MPEG-2 mono with a Xing tag.
lame --quiet -V 4 mono22.wav "$here/vbr_mpeg2_mono.mp3"
# MPEG-2.5 mono.
lame --quiet -b 16 --resample 8 mono8.wav "$here/mpeg25_mono.mp3"
# MPEG-1 Layer II.
ffmpeg -loglevel error -y -i st48.wav -c:a mp2 -b:a 192k -f mp2 "$here/layer2_48k.mp2"
# A rate change mid-stream: 44.1 kHz frames followed by 48 kHz frames.
lame --quiet -b 128 -t st48.wav st48.mp3
cat "$here/cbr128_plain.mp3" st48.mp3 > "$here/rate_change.mp3"
# Damage: 3000 bytes of noise in the middle of a tagged CBR file.
python3 - "$here/cbr128_tagged.mp3" "$here/damaged.mp3" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
random.seed(7)
mid = len(data) // 2
data[mid:mid + 3000] = bytes(random.randrange(256) for _ in range(3000))
open(sys.argv[2], 'wb').write(data)
PY

# The bundled sample: 5 seconds of a chord, 128 kbit/s.
sox -n -r 44100 -c 2 -b 16 sample.wav synth 5 sine 261.6 sine 329.6 sine 392 gain -6 fade 0.1 5 0.5
lame --quiet -b 128 --tt "mp3wave sample" sample.wav "$here/../../examples/sample.mp3"
