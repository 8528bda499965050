#!/usr/bin/env bash
# Builds mp3wave.dll for x86 and x64 with mingw-w64 (and first the libmpg123
# it loads, scripts/build-libmpg123-windows.sh, cached) and runs the Windows
# host tests against each under Wine, in a fresh headless prefix. Installs the
# Debian packages it needs first (only those missing). Exits non-zero when a
# build or a host test fails.
# The build tree holds libmpg123-0.dll beside mp3wave.dll, so its codec
# engine decodes with the DLL's own driver: its PCM must be the Linux build's
# byte for byte on the fixtures and the conformance streams (from
# MP3WAVE_CONFORMANCE_DIR or ../shared/conformance; skipped where missing,
# except under CI=true); from a folder without libmpg123-0.dll, or with a
# file of that name that is no libmpg123, Wine's own codec serves.
#   scripts/windows-test.sh            install, build both, test both
#   scripts/windows-test.sh x64        only the given architectures (x86, x64)
#   MP3WAVE_THREAD_RUNS=20 scripts/windows-test.sh
#       runs the eight-thread host that many times per architecture (10 by
#       default, about 2 s each)
#   scripts/windows-test.sh --package ZIP [ARCH...]
#       the same host tests against the DLLs of a package made by
#       scripts/package-windows.sh, in place of the build tree's; and its C
#       example, linked against its mp3wave.lib and its libmp3wave.dll.a,
#       converts the sample
#   scripts/windows-test.sh --long [ARCH...]
#       in place of the host tests, conversions of many hours, one at a time
#       with each output removed after its check: 3.5 hours (2.2 GB of PCM)
#       through both engines on each architecture, a RIFF file with the right
#       sizes; 7 hours (4.4 GB) through both engines on x64 and the codec
#       engine on x86, an RF64 file; the data against mpg123's PCM as in the
#       host test. Needs about 9.5 GB of disk.
# The host tests include a full disk: outputs on a 2 MB tmpfs mapped as drive
# Q: (mounted as root) must fail with 425 and leave no file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

package=""
long=0
if [ "${1:-}" = "--package" ]; then
  package="$(realpath "$2")"
  shift 2
elif [ "${1:-}" = "--long" ]; then
  long=1
  shift
fi
if (($#)); then archs=("$@"); else archs=(x86 x64); fi
started=$SECONDS
phase() { echo "== $1 (at ${SECONDS}s)" >&2; }

# ---- Packages ------------------------------------------------------------------
source "$root/scripts/lib/packages.sh"
phase "packages"
update=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  update=(--update)
fi
install_missing "${update[@]}" cmake ninja-build mpg123 lame unzip g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
                wine wine64 wine32:i386 \
                gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
                gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386

# ---- Builds ----------------------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
phase "libmpg123 for Windows"
scripts/build-libmpg123-windows.sh "${archs[@]}" >/dev/null
for arch in "${archs[@]}"; do
  phase "build windows-$arch"
  cmake --preset "windows-$arch" >/dev/null
  cmake --build --preset "windows-$arch" -j "$jobs"
done

if ((long)); then
  source "$root/scripts/lib/long-checks.sh"
  long_work=$(mktemp -d "${TMPDIR:-/tmp}/mp3wave-wine-long.XXXXXX")
  # The largest moment: the 7-hour MP3 and mpg123's PCM of it beside the output.
  need_space "$long_work" 9500000000
  cc -O2 -Wall -Wextra -Werror -o "$long_work/pcm_compare" tests/windows/pcm_compare.c
fi

# ---- Fixtures and references -------------------------------------------------------
# The host tests read MP3 files and the reference decode of each (raw 16-bit
# little-endian PCM, gapless, made here by mpg123 with the library's synthesis)
# from one folder.
phase "references"
source "$root/scripts/lib/mpg123-pcm.sh"
data="$root/build/windows-data"
rm -rf "$data"; mkdir -p "$data"
for f in cbr128_tagged.mp3 vbr_mpeg2_mono.mp3; do
  cp "tests/data/$f" "$data/$f"
  mpg123_pcm "tests/data/$f" > "$data/${f%.mp3}.pcm"
done
cp examples/sample.mp3 "$data/sample.mp3"
mpg123_pcm examples/sample.mp3 > "$data/sample.pcm"
# A list file names cbr128_plain.mp3, then plain_twice.mp3 (the same twice),
# which gives the stream of two copies.
cp tests/data/cbr128_plain.mp3 "$data/"
cat tests/data/cbr128_plain.mp3 tests/data/cbr128_plain.mp3 > "$data/plain_twice.mp3"
mpg123_pcm "$data/plain_twice.mp3" > "$data/plain_twice.pcm"
# A 300 KiB ID3v2 tag of noise (as large as a cover), then the tagged fixture:
# the codec is to be handed the audio only.
python3 - "$data/large_tag.mp3" tests/data/cbr128_tagged.mp3 <<'PY'
import random, sys
random.seed(11)
body = 300 * 1024
size = bytes((body >> s) & 0x7F for s in (21, 14, 7, 0))
noise = bytes(random.randrange(256) for _ in range(body))
open(sys.argv[1], 'wb').write(b'ID3\x03\x00\x00' + size + noise + open(sys.argv[2], 'rb').read())
PY
mpg123_pcm "$data/large_tag.mp3" > "$data/large_tag.pcm"
# Ten minutes, long enough to be stopped half-way: the untagged fixture 200 times.
for _ in $(seq 200); do cat tests/data/cbr128_plain.mp3; done > "$data/long.mp3"

# ---- Wine ------------------------------------------------------------------------------
# A fresh 64-bit prefix (it runs 32-bit programs too), with no display, no
# debug channels and no prompts for the components that a prefix offers to
# download.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$(mktemp -d /tmp/mp3wave-wine.XXXXXX)"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
full_disk=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  if [ -n "$full_disk" ]; then as_root umount "$full_disk" && rmdir "$full_disk"; fi
  if ((long)); then rm -rf "$long_work"; fi
}
trap cleanup EXIT
phase "wine prefix"
wineboot --init >/dev/null 2>&1
# The prefix's COM1 is the null device: the host test names COM1 as an
# output, and no serial line of the machine is to receive it.
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d /dev/null /f >/dev/null 2>&1
wineserver -w

# The package's folders, and its C example linked both ways.
if [ -n "$package" ]; then
  phase "package $(basename "$package")"
  unpacked="$(mktemp -d /tmp/mp3wave-unpacked.XXXXXX)"
  trap 'cleanup; rm -rf "$unpacked"' EXIT
  unzip -q "$package" -d "$unpacked"
  for arch in "${archs[@]}"; do
    triple=$([ "$arch" = x86 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
    for implib in mp3wave.lib libmp3wave.dll.a; do
      "$triple-gcc" -Wall -Wextra -Werror -I "$unpacked/include" "$unpacked/examples/c/host.c" \
        "$unpacked/$arch/$implib" -static -o "$unpacked/$arch/example-$implib.exe"
    done
  done
fi

# ---- Long streams (--long) ---------------------------------------------------------------
# long_convert ARCH ENGINE MP3 FORM: one conversion under Wine, checked
# against mpg123's PCM in $long_work/reference.pcm, its output removed.
long_convert() {
  local bin="$root/build/windows-$1" out="$long_work/out.wav" start=$SECONDS answer
  echo "- windows-$1, $2 engine"
  answer=$(wine "$bin/mp3wave_convert_host.exe" "$2" a "$(winepath -w "$3")" "$(winepath -w "$out")" | tr -d '\r')
  echo "  $answer in $((SECONDS - start)) s"
  [ "$answer" = "status 0" ] || return 1
  # A system codec may keep the encoder delay in front and the padding behind.
  "$long_work/pcm_compare" "$out" "$4" 2 2304 2304 < "$long_work/reference.pcm" || return 1
  if [ "$4" = RF64 ]; then check_readers "$out" || return 1; fi
  rm -f "$out"
}

if ((long)); then
  failed=0
  for hours in 3.5 7; do
    copies=$([ "$hours" = 7 ] && echo 8400 || echo 4200)
    form=$([ "$hours" = 7 ] && echo RF64 || echo RIFF)
    phase "$hours hours: $copies copies of a 3-second stream, $form"
    repeat_fixture "$root/tests/data/cbr128_plain.mp3" "$copies" "$long_work/long.mp3"
    mpg123_pcm "$long_work/long.mp3" > "$long_work/reference.pcm"
    for arch in "${archs[@]}"; do
      engines=(codec media)
      if [ "$hours" = 7 ] && [ "$arch" = x86 ]; then engines=(codec); fi
      for engine in "${engines[@]}"; do
        long_convert "$arch" "$engine" "$long_work/long.mp3" "$form" ||
          { echo "windows-$arch, $engine engine: FAILED" >&2; failed=1; }
        rm -f "$long_work/out.wav"
      done
    done
    rm -f "$long_work/long.mp3" "$long_work/reference.pcm"
  done
  wineserver -w
  phase "long conversions $( ((failed)) && echo FAILED || echo passed) in $((SECONDS - started))s"
  exit $failed
fi

# ---- A full disk ------------------------------------------------------------------------------
# A 2 MB tmpfs as drive Q:, for outputs that do not fit. Without the right to
# mount one the test is skipped, except under CI=true.
phase "full disk"
full_disk=$(mktemp -d /tmp/mp3wave-full.XXXXXX)
if ! as_root mount -t tmpfs -o size=2m mp3wave-full "$full_disk"; then
  rmdir "$full_disk"
  full_disk=""
  if [ "${CI:-}" = true ]; then echo "cannot mount a tmpfs for the full-disk test" >&2; exit 1; fi
  echo "no tmpfs could be mounted: the full-disk test is skipped" >&2
else
  ln -s "$full_disk" "$WINEPREFIX/dosdevices/q:"
fi
# full_disk_case ARCH ENGINE a|w SOURCE WHAT: the conversion onto Q: (by
# $host_dir/mp3wave_convert_host.exe) must answer 425 and leave no output there.
full_disk_case() {
  local answer
  answer=$(wine "$host_dir/mp3wave_convert_host.exe" "$2" "$3" "$(winepath -w "$4")" 'q:\out.wav' |
           tr -d '\r')
  if [ "$answer" = "status 425" ] && [ ! -e "$full_disk/out.wav" ]; then
    echo "full disk, windows-$1, $2 engine ($3), $5: status 425, no file" >&2
  else
    echo "full disk, windows-$1, $2 engine ($3), $5: FAILED: $answer; Q: holds $(ls "$full_disk" | tr '\n' ' ')" >&2
    return 1
  fi
}

# ---- The DLL's own codec driver against the Linux build --------------------------------
# Every input through the codec engine of the DLL with libmpg123-0.dll beside
# it (the build tree) and of the Linux build: the same statuses, the same
# "fmt " record (its first 16 bytes: the codec manager's largest format size,
# and so the chunk's length, is the system's) and the same PCM, byte for byte.
phase "Linux build for the reference"
scripts/setup.sh --only mp3wave_cli release >/dev/null
linux_cli="$root/build/release/cli/mp3wave"
conformance="${MP3WAVE_CONFORMANCE_DIR:-$root/../shared/conformance}"
own_inputs=("$root"/tests/data/*.mp3 "$root"/tests/data/*.mp2)
if [ -d "$conformance" ]; then
  own_inputs+=("$conformance"/layer1/*.bit "$conformance"/layer2/*.bit "$conformance"/layer3/*.bit
               "$conformance"/nonstandard/*.bit "$conformance"/generated/*.mp3)
elif [ "${CI:-}" = true ]; then
  echo "no conformance streams at $conformance" >&2; exit 1
else
  echo "no conformance streams at $conformance: the fixtures alone" >&2
fi
# same_pcm LINUX WINDOWS [LSB]: the "fmt " record alike and the "data" chunks
# of one length, every sample equal (or within LSB of each other).
same_pcm() {
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import array, struct, sys
def chunks(path):
    b = open(path, 'rb').read()
    pos, found = 12, {}
    while pos + 8 <= len(b):
        size = struct.unpack('<I', b[pos + 4:pos + 8])[0]
        found[b[pos:pos + 4]] = b[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return found
a, b, lsb = chunks(sys.argv[1]), chunks(sys.argv[2]), int(sys.argv[3])
same = a[b'fmt '][:16] == b[b'fmt '][:16] and len(a[b'data']) == len(b[b'data'])
if same and a[b'data'] != b[b'data']:
    same = lsb > 0 and all(abs(x - y) <= lsb for x, y in zip(array.array('h', a[b'data']), array.array('h', b[b'data'])))
sys.exit(0 if same else 1)
PY
}
# Streams that libmpg123's x86 build decodes 1 LSB apart from x86-64 in a
# few samples: those resampled to the first frame's rate (its x86 DCT is not
# x86-64's there).
x86_one_lsb=(tests/data/rate_change.mp3 nonstandard/l2-nonstandard-free_format.bit)
# data_bytes WAVE: the size of the "data" chunk.
data_bytes() {
  python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); i=b.index(b"data"); print(struct.unpack("<I", b[i+4:i+8])[0])' "$1"
}
# own_driver_case ARCH FOLDER: the DLL in FOLDER (with the convert and driver
# hosts beside it) against the Linux build on every input, then the DLL
# without its libmpg123 and with a false one, then the driver host.
own_driver_case() {
  local bin="$2" work i args=() answers linux_status status ok=1 same=0 near=0 lone lsb known
  work=$(mktemp -d /tmp/mp3wave-own.XXXXXX)
  for i in "${!own_inputs[@]}"; do
    args+=("$(winepath -w "${own_inputs[$i]}")" "$(winepath -w "$work/win-$i.wav")")
  done
  mapfile -t answers < <(wine "$bin/mp3wave_convert_host.exe" codec a "${args[@]}" | tr -d '\r')
  for i in "${!own_inputs[@]}"; do
    linux_status=0
    "$linux_cli" -q -f -e codec -o "$work/linux-$i.wav" "${own_inputs[$i]}" >/dev/null 2>&1 || linux_status=$?
    status="${answers[$i]:-none}"
    lsb=0
    if [ "$1" = x86 ]; then
      for known in "${x86_one_lsb[@]}"; do [[ "${own_inputs[$i]}" == */"$known" ]] && lsb=1; done
    fi
    if [ "$status" = "status 0" ] && [ "$linux_status" = 0 ] && same_pcm "$work/linux-$i.wav" "$work/win-$i.wav"; then
      same=$((same + 1))
    elif ((lsb)) && [ "$status" = "status 0" ] && [ "$linux_status" = 0 ] &&
         same_pcm "$work/linux-$i.wav" "$work/win-$i.wav" 1; then
      echo "own driver, windows-$1, ${own_inputs[$i]#"$root/"}: within 1 LSB (x86 resampling)" >&2
      near=$((near + 1))
    elif [ "$status" != "status 0" ] && [ "$linux_status" != 0 ] && [ ! -e "$work/win-$i.wav" ]; then
      same=$((same + 1))  # refused by both, no file
    else
      echo "own driver, windows-$1, ${own_inputs[$i]#"$root/"}: FAILED ($status; Linux exit $linux_status)" >&2
      ok=0
    fi
  done
  echo "own driver, windows-$1: ${same} of ${#own_inputs[@]} inputs byte for byte as the Linux build$( ((near)) && echo ", $near within 1 LSB")" >&2
  # Without libmpg123-0.dll, and with a file of that name that lacks its
  # functions: Wine's codec, which keeps the encoder's delay and padding.
  lone="$work/lone"
  mkdir "$lone"
  cp "$bin/mp3wave.dll" "$bin/mp3wave_convert_host.exe" "$lone/"
  local tagged="$root/tests/data/cbr128_tagged.mp3" gapless
  "$linux_cli" -q -f -e codec -o "$work/linux-tagged.wav" "$tagged" >/dev/null
  gapless=$(data_bytes "$work/linux-tagged.wav")
  local fake what
  for fake in "" libsyn123-0.dll; do
    rm -f "$lone/libmpg123-0.dll" "$lone/out.wav"
    what="libmpg123-0.dll absent"
    if [ -n "$fake" ]; then
      cp "$root/build/libmpg123-windows/$1/bin/$fake" "$lone/libmpg123-0.dll"
      what="libmpg123-0.dll a copy of $fake"
    fi
    status=$(wine "$lone/mp3wave_convert_host.exe" codec a "$(winepath -w "$tagged")" "$(winepath -w "$lone/out.wav")" |
             tr -d '\r')
    if [ "$status" = "status 0" ] && (($(data_bytes "$lone/out.wav") > gapless)); then
      echo "own driver, windows-$1, $what: the system's codec" >&2
    else
      echo "own driver, windows-$1, $what: FAILED ($status)" >&2
      ok=0
    fi
  done
  # The driver as the codec manager shows it: added at the first walk, first,
  # its details, formats, suggestions and streams; the thread budget as the
  # host sets it; the DLL kept by FreeLibrary.
  wine "$bin/mp3wave_driver_host.exe" "$(winepath -w "$data/long.mp3")" "$(winepath -w "$lone/driver.wav")" |
    tr -d '\r' | grep -E "FAIL|passed" >&2 || ok=0
  rm -rf "$work"
  ((ok))
}

failed=0
for arch in "${archs[@]}"; do
  if [ -n "$full_disk" ]; then
    phase "full disk windows-$arch${package:+ (DLL from the package)}"
    # The program beside the DLL under test.
    host_dir="$root/build/windows-$arch"
    if [ -n "$package" ]; then
      cp "$host_dir/mp3wave_convert_host.exe" "$unpacked/$arch/"
      host_dir="$unpacked/$arch"
    fi
    ok=1
    for engine in codec media; do
      for fn in a w; do
        full_disk_case "$arch" "$engine" "$fn" "$data/long.mp3" "10 minutes onto 2 MB" || ok=0
      done
      # The disk full before the output is created.
      head -c 3M /dev/zero > "$full_disk/filler" 2>/dev/null || true
      full_disk_case "$arch" "$engine" a "$data/sample.mp3" "onto a full disk" || ok=0
      rm -f "$full_disk/filler"
    done
    ((ok)) || failed=1
  fi
  # The package's DLL where it carries libmpg123-0.dll, else the build tree's.
  if [ -n "$package" ] && [ -e "$unpacked/$arch/libmpg123-0.dll" ]; then
    phase "own codec driver windows-$arch (DLL from the package)"
    cp "$root/build/windows-$arch/mp3wave_convert_host.exe" "$root/build/windows-$arch/mp3wave_driver_host.exe" \
      "$unpacked/$arch/"
    own_driver_case "$arch" "$unpacked/$arch" || failed=1
  else
    phase "own codec driver windows-$arch"
    own_driver_case "$arch" "$root/build/windows-$arch" || failed=1
  fi
  phase "host tests windows-$arch${package:+ (DLL from the package)}"
  # The program sits beside mp3wave.dll, as a host ships it.
  bin="$root/build/windows-$arch"
  out="$(mktemp -d)"
  if [ -n "$package" ]; then
    cp "$bin/mp3wave_host_test.exe" "$bin/mp3wave_linked_host.exe" "$bin/mp3wave_threads_host.exe" "$unpacked/$arch/"
    bin="$unpacked/$arch"
  fi
  ok=1
  wine "$bin/mp3wave_host_test.exe" "$(winepath -w "$data")" "$(winepath -w "$out")" &&
    (cd "$out" && wine "$bin/mp3wave_linked_host.exe") || ok=0
  rm -rf "$out"/*
  wine "$bin/mp3wave_threads_host.exe" "$(winepath -w "$data")" "$(winepath -w "$out")" apartments || ok=0
  # Eight threads calling the codec engine at once, in fresh processes: the
  # faults this looks for (a crash, a hang, often at exit) come and go, so a
  # run that does not end within a minute fails too.
  runs=${MP3WAVE_THREAD_RUNS:-10}
  clean=0
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$out"/*
    if timeout 60 wine "$bin/mp3wave_threads_host.exe" "$(winepath -w "$data")" "$(winepath -w "$out")" concurrent \
         >"$out.log" 2>&1; then
      clean=$((clean + 1))
    else
      echo "eight threads, run $run: FAILED (exit status $?)" >&2
      grep FAIL "$out.log" >&2 || true
    fi
  done
  rm -f "$out.log"
  echo "eight threads: $clean of $runs runs clean" >&2
  ((clean == runs)) || ok=0
  if [ -n "$package" ]; then
    for implib in mp3wave.lib libmp3wave.dll.a; do
      if (cd "$out" && wine "$bin/example-$implib.exe" "$(winepath -w "$unpacked/examples/sample.mp3")" \
            "example.wav" >/dev/null) && [ -s "$out/example.wav" ]; then
        echo "example host linked with $arch/$implib: converted the sample" >&2
      else
        echo "example host linked with $arch/$implib: FAILED" >&2
        ok=0
      fi
      rm -f "$out/example.wav"
    done
  fi
  if ((ok)); then
    echo "windows-$arch: passed" >&2
  else
    echo "windows-$arch: FAILED" >&2
    failed=1
  fi
  rm -rf "$out"
done
wineserver -w
phase "done in $((SECONDS - started))s"
exit $failed
