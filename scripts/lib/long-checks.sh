# Helpers of the long conversions (scripts/long-test.sh, and the Wine ones in
# scripts/windows-test.sh --long): sourced, not run.
source "$(dirname "${BASH_SOURCE[0]}")/mpg123-pcm.sh"

# need_space FOLDER BYTES: fails, saying how much is needed and free, unless
# FOLDER's file system has BYTES free.
need_space() {
  local free
  free=$(df -P -B1 "$1" | awk 'NR == 2 { print $4 }')
  if [ "$free" -lt "$2" ]; then
    echo "the long conversions need $(( $2 / 1000000000 )).$(( $2 / 100000000 % 10 )) GB free in $1;" \
         "it has $(( free / 1000000000 )).$(( free / 100000000 % 10 )) GB" >&2
    exit 1
  fi
  echo "disk: $(( $2 / 1000000000 )).$(( $2 / 100000000 % 10 )) GB needed in $1," \
       "$(( free / 1000000000 )).$(( free / 100000000 % 10 )) GB free"
}

# repeat_fixture MP3 COUNT OUTPUT: the MP3 file COUNT times in a row.
repeat_fixture() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
frames = open(sys.argv[1], 'rb').read()
with open(sys.argv[3], 'wb') as out:
    for _ in range(int(sys.argv[2])):
        out.write(frames)
PY
}

# pcm_digest MP3: "BYTES SHA256" of mpg123's PCM of the file (mpg123_pcm),
# without keeping it.
pcm_digest() {
  mpg123_pcm "$1" | python3 -c '
import hashlib, sys
h, n = hashlib.sha256(), 0
while True:
    block = sys.stdin.buffer.read(1 << 24)
    if not block:
        break
    h.update(block)
    n += len(block)
print(n, h.hexdigest())'
}

# check_wave WAVE RIFF|RF64 "BYTES SHA256": a well-formed file of that form
# whose "data" is the PCM of that digest; RF64 with "ds64" first, its 64-bit
# sizes right and its 32-bit ones 0xFFFFFFFF.
check_wave() {
  python3 - "$1" "$2" $3 <<'PY'
import hashlib, os, struct, sys
path, form, want_bytes, want_digest = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), sys.argv[4]
size = os.path.getsize(path)
with open(path, 'rb') as f:
    riff, riff_size, wave = struct.unpack('<4sI4s', f.read(12))
    assert riff == form and wave == b'WAVE', (path, riff, wave)
    at, chunks, ds64 = 12, [], None
    while at + 8 <= size:
        f.seek(at)
        cid, csize = struct.unpack('<4sI', f.read(8))
        if form == b'RF64' and not chunks:
            assert cid == b'ds64' and csize >= 28, 'no ds64 chunk first'
            ds64 = struct.unpack('<QQQ', f.read(24))
        if cid == b'data' and form == b'RF64':
            assert csize == 0xFFFFFFFF, ('data size', csize)
            csize = ds64[1]
        chunks.append((cid, at + 8, csize))
        at += 8 + csize + (csize & 1)
    assert at == size, ('chunks end at', at, 'file size', size)
    if form == b'RF64':
        assert riff_size == 0xFFFFFFFF, ('RF64 size', riff_size)
        assert ds64[0] == size - 8, ('ds64 RIFF size', ds64[0], size)
        assert ds64[2] == ds64[1] // 4, ('ds64 sample count', ds64[2])
    else:
        assert riff_size == size - 8, ('RIFF size', riff_size, size)
    data = [c for c in chunks if c[0] == b'data']
    assert len(data) == 1, chunks
    _, offset, n = data[0]
    assert n == want_bytes, ('data size', n, 'expected', want_bytes)
    f.seek(offset)
    h, left = hashlib.sha256(), n
    while left:
        block = f.read(min(left, 1 << 24))
        assert block, 'file ends inside data'
        h.update(block)
        left -= len(block)
    assert h.hexdigest() == want_digest, 'data differs from mpg123\'s'
print('  %s, chunks %s: data %d bytes, the same as mpg123\'s' %
      (form.decode(), ' '.join(c[0].decode() for c in chunks), n))
PY
}

# check_readers WAVE: ffprobe and sox read the duration of the sample count
# in the "ds64" chunk of the RF64 file WAVE (44.1 kHz), which check_wave or
# pcm_compare has checked.
check_readers() {
  local probed soxed
  probed=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
  soxed=$(sox --i -D "$1")
  python3 - "$1" "$probed" "$soxed" <<'PY'
import struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(36)
    want = struct.unpack('<Q', f.read(8))[0] / 44100
for reader, got in (('ffprobe', float(sys.argv[2])), ('sox', float(sys.argv[3]))):
    assert abs(got - want) < 0.01, '%s reads %.3f s, expected %.3f s' % (reader, got, want)
print('  ffprobe and sox read %.3f s' % want)
PY
}
