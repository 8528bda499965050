#!/usr/bin/env bash
# Builds mp3wave.dll for x86 and x64 with mingw-w64 (and first the libmpg123
# it loads, scripts/build-libmpg123-windows.sh, cached) and runs the Windows
# host tests against each under Wine, in a fresh headless prefix. Installs the
# Debian packages it needs first (only those missing). Exits non-zero when a
# build or a host test fails.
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
# The DLL decodes with its own decoder over the libmpg123-0.dll beside it (the
# build tree gets the one scripts/build-libmpg123-windows.sh made, a package
# carries its own), and with Wine's codec where that is missing. Its tests, on
# each architecture:
# - the same bytes as the Linux build, and the same statuses, through the codec
#   engine on the fixtures, the fuzz corpus, every conformance stream and 108
#   streams of every kind (scripts/lib/stream-kinds.sh), on one CPU (taskset)
#   and on all of them;
# - sixteen host threads converting at once add no more threads than the
#   budget (all CPUs, MP3WAVE_THREADS=2, one CPU);
# - the driver as the codec manager shows it (tests/windows/driver_host.c);
# - without libmpg123-0.dll, with one that lacks a function, or with a file of
#   that name that is no libmpg123, the system's codec decodes;
# - in a second prefix, from which Wine's MPEG-3 driver is taken out: the
#   Linux bytes again; 405 and IsMP3CodecFound 0 without libmpg123-0.dll or
#   with one that lacks a function; and a libmpg123-0.dll that fails its k-th
#   call of each function on request (tests/windows/fault_mpg123.c) makes the
#   conversion fail with no file left, or give the clean output (a failed
#   decoding call may also cost the PCM of a damaged frame).
# Conformance streams come from $MP3WAVE_CONFORMANCE_DIR, by default
# ../shared/conformance beside the source tree; without them, the rest
# (except under CI=true).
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
install_missing "${update[@]}" cmake ninja-build gcc mpg123 lame sox python3 unzip g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
                wine wine64 wine32:i386 \
                gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
                gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386

# ---- Builds ----------------------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
phase "libmpg123 for Windows"
mapfile -t libmpg123 < <(scripts/build-libmpg123-windows.sh "${archs[@]}")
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
# A minute for each of sixteen threads, half a minute for the faults: both
# long enough to be decoded in parallel.
for _ in $(seq 20); do cat tests/data/cbr128_plain.mp3; done > "$data/minute.mp3"
for _ in $(seq 10); do cat tests/data/cbr128_plain.mp3; done > "$data/half_minute.mp3"

# ---- The Linux build's conversions ------------------------------------------------------
# The inputs of the comparison with the Linux build, one absolute path a line,
# and the Linux library's conversion of each (batch_convert.c built for Linux).
dec="$root/build/windows-decoder"
if ((!long)); then
  phase "Linux build and its conversions"
  scripts/setup.sh --only mp3wave release
  rm -rf "$dec"; mkdir -p "$dec/linux"
  cc -std=c11 -O2 -Wall -Wextra -Wshadow -Wconversion -Werror -I include tests/windows/batch_convert.c \
    -o "$dec/batch_convert" -L build/release -lmp3wave -Wl,-rpath,"$root/build/release"
  source "$root/scripts/lib/stream-kinds.sh"
  stream_kinds "$dec/kinds" "$((jobs < 4 ? jobs : 4))"
  conformance="${MP3WAVE_CONFORMANCE_DIR:-$root/../shared/conformance}"
  {
    ls "$root"/tests/data/*.mp3 "$root"/tests/data/*.mp2 "$root/examples/sample.mp3" "$root"/fuzz/corpus/mp3/*
    if [ -f "$conformance/manifest.tsv" ]; then
      tail -n +2 "$conformance/manifest.tsv" | cut -f1 | sed "s|^|$(realpath "$conformance")/|"
    elif [ "${CI:-}" = true ]; then
      echo "no conformance streams at $conformance" >&2
      exit 1
    else
      echo "no conformance streams at $conformance: the decoder is compared without them" >&2
    fi
    ls "$dec"/kinds/*.mp3
  } > "$dec/inputs.txt"
  awk -v d="$dec/linux" '{ printf "%s\t%s/%d.wav\n", $0, d, NR - 1 }' "$dec/inputs.txt" > "$dec/linux.list"
  "$dec/batch_convert" "$dec/linux.list" > "$dec/linux/status.txt" 2>/dev/null
fi

# ---- Wine ------------------------------------------------------------------------------
# A fresh 64-bit prefix (it runs 32-bit programs too), with no display, no
# debug channels and no prompts for the components that a prefix offers to
# download.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$(mktemp -d /tmp/mp3wave-wine.XXXXXX)"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
# A second prefix, without Wine's MPEG-3 codec driver, for the DLL's decoder.
bare_prefix=""
if ((!long)); then bare_prefix="$(mktemp -d /tmp/mp3wave-wine-bare.XXXXXX)"; fi
full_disk=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  if [ -n "$bare_prefix" ]; then
    WINEPREFIX="$bare_prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$bare_prefix"
  fi
  if [ -n "$full_disk" ]; then as_root umount "$full_disk" && rmdir "$full_disk"; fi
  if ((long)); then rm -rf "$long_work"; fi
}
trap cleanup EXIT
phase "wine prefix${bare_prefix:+es}"
if [ -n "$bare_prefix" ]; then WINEPREFIX="$bare_prefix" wineboot --init >/dev/null 2>&1 & fi
wineboot --init >/dev/null 2>&1
wait
if [ -n "$bare_prefix" ]; then
  # Wine lists its codec drivers in system.ini's [drivers32] (its registry key
  # Drivers32 is empty): without the line of l3codeca.acm the codec manager
  # knows no MPEG-3 decoder but the DLL's own.
  ini="$bare_prefix/drive_c/windows/system.ini"
  grep -q '^msacm\.l3acm=' "$ini" || { echo "no msacm.l3acm line in $ini" >&2; exit 1; }
  sed -i '/^msacm\.l3acm=/d' "$ini"
  WINEPREFIX="$bare_prefix" wineserver -w
fi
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

# ---- The DLL's own decoder ---------------------------------------------------------------------
# windows_path PATH: an absolute path as Wine's Z: drive (the root) names it.
windows_path() { echo "Z:${1//\//\\}"; }

# same_as_linux ARCH FOLDER PREFIX LABEL [COMMAND...]: every input of
# $dec/inputs.txt converted by FOLDER's batch_convert in the Wine prefix PREFIX
# (run through COMMAND, such as taskset, where given) against the Linux
# build's conversions.
same_as_linux() {
  local arch=$1 folder=$2 prefix=$3 label=$4 out="$dec/$1-out"
  shift 4
  rm -rf "$out"; mkdir -p "$out"
  awk -v d="$out" '{ printf "%s\t%s/%d.wav\n", $0, d, NR - 1 }' "$dec/inputs.txt" |
    sed 's|/|\\|g; s|^|Z:|; s|\t|\tZ:|' > "$out.list"
  WINEPREFIX="$prefix" "$@" wine "$folder/mp3wave_batch_convert.exe" "$(windows_path "$out.list")" \
    > "$out/status.txt" 2>/dev/null || true
  python3 tests/windows/same_wave.py "windows-$arch, $label" "$dec/inputs.txt" "$dec/linux" "$out" ||
    return 1
  rm -rf "$out" "$out.list"
}

# expect_no_decoder ARCH FOLDER WHAT: in the prefix without Wine's MPEG-3
# driver, FOLDER's DLL finds no MPEG-3 codec, and the conversions of two
# fixtures answer 405 and leave no file.
expect_no_decoder() {
  local out="$dec/$1-none" answers
  rm -rf "$out"; mkdir -p "$out"
  printf '%s\t%s\n' "$(windows_path "$data/sample.mp3")" "$(windows_path "$out/0.wav")" \
    "$(windows_path "$data/cbr128_tagged.mp3")" "$(windows_path "$out/1.wav")" > "$out.list"
  answers=$(WINEPREFIX="$bare_prefix" wine "$2/mp3wave_batch_convert.exe" "$(windows_path "$out.list")" |
            tr -d '\r' | paste -sd ' ')
  if [ "$answers" = "codec found 0 status 405 status 405" ] && [ -z "$(ls "$out")" ]; then
    echo "windows-$1, $3, without Wine's MPEG-3 driver: IsMP3CodecFound 0, status 405, no file" >&2
    rm -rf "$out" "$out.list"
  else
    echo "windows-$1, $3, without Wine's MPEG-3 driver: FAILED: $answers; left: $(ls "$out" | tr '\n' ' ')" >&2
    return 1
  fi
}

# fault_library ARCH REAL_DLL INCLUDE_DIR OUTPUT [LEFT_OUT]: tests/windows/fault_mpg123.c
# as OUTPUT, forwarding every export of REAL_DLL (to be beside it as
# mpg123real.dll) but the calls it fails, and lacking LEFT_OUT where given.
fault_library() {
  local triple name wrapped
  wrapped=" mpg123_new mpg123_decoder mpg123_open_feed mpg123_feed mpg123_read mpg123_decode"
  wrapped+=" mpg123_decode_frame mpg123_decode_frame_64 "
  triple=$([ "$1" = x86 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
  {
    printf 'LIBRARY libmpg123-0.dll\nEXPORTS\n  FaultArm\n  FaultCalls\n'
    "$triple-objdump" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      awk '$1 ~ /^\[/ && $NF != "Table" { print $NF }' | while read -r name; do
        if [ "$name" = "${5:-}" ]; then continue; fi
        if [[ $wrapped == *" $name "* ]]; then echo "  $name"; else echo "  $name=mpg123real.$name"; fi
      done
  } > "$4.def"
  "$triple-gcc" -std=c11 -O2 -Wall -Wextra -Wshadow -Wconversion -Werror -shared -static-libgcc -I "$3" \
    tests/windows/fault_mpg123.c "$4.def" -o "$4"
  rm -f "$4.def"
}

# decoder_tests ARCH FOLDER BUILT_LIBMPG123 WORK: the tests of the DLL's own
# decoder for the DLL in FOLDER, beside its libmpg123-0.dll; WORK is an empty
# folder. BUILT_LIBMPG123 is the cross-built library, whose headers the
# faulty libraries are built with.
decoder_tests() {
  local arch=$1 folder=$2 include out=$4 ok=1 variant one_cpu
  include="$(dirname "$(dirname "$3")")/include"
  one_cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
  if [ ! -e "$folder/libmpg123-0.dll" ]; then
    echo "windows-$arch: no libmpg123-0.dll beside mp3wave.dll in $folder: FAILED" >&2
    return 1
  fi
  phase "decoder windows-$arch: the driver as the codec manager shows it"
  # Added at the first walk, first; its details, formats, suggestions and
  # streams; MP3WAVE_THREADS as the host sets it; the DLL kept by FreeLibrary.
  wine "$folder/mp3wave_driver_host.exe" "$(windows_path "$data/long.mp3")" "$(windows_path "$out/driver.wav")" |
    tr -d '\r' | grep -E "FAIL|passed" >&2 || ok=0

  phase "decoder windows-$arch: the Linux build's bytes"
  same_as_linux "$arch" "$folder" "$WINEPREFIX" "all CPUs" || ok=0
  same_as_linux "$arch" "$folder" "$bare_prefix" "one CPU, without Wine's MPEG-3 driver" \
    taskset -c "$one_cpu" || ok=0

  phase "decoder windows-$arch: sixteen threads"
  for variant in "all CPUs" "MP3WAVE_THREADS=2" "one CPU"; do
    local run=()
    case $variant in
      MP3WAVE_*) run=(env "$variant") ;;
      "one CPU") run=(taskset -c "$one_cpu") ;;
    esac
    rm -rf "${out:?}"/*
    echo "- $variant" >&2
    timeout 120 "${run[@]}" wine "$folder/mp3wave_threads_host.exe" "$(windows_path "$data")" \
      "$(windows_path "$out")" budget || ok=0
  done

  phase "decoder windows-$arch: without it, with one that lacks a function, failing"
  # Folders of mp3wave.dll and the hosts: without libmpg123-0.dll; with one
  # that lacks mpg123_feed; with a file of that name that is no libmpg123 (a
  # copy of libsyn123-0.dll, built with it); with one that fails on request.
  # The second and the last forward to the real library beside them.
  for variant in without lacking false faulty; do
    rm -rf "$dec/$arch-$variant"; mkdir -p "$dec/$arch-$variant"
    cp "$folder/mp3wave.dll" "$folder"/mp3wave_*.exe "$dec/$arch-$variant/"
  done
  for variant in lacking faulty; do
    cp "$folder/libmpg123-0.dll" "$dec/$arch-$variant/mpg123real.dll"
  done
  fault_library "$arch" "$folder/libmpg123-0.dll" "$include" "$dec/$arch-lacking/libmpg123-0.dll" mpg123_feed
  fault_library "$arch" "$folder/libmpg123-0.dll" "$include" "$dec/$arch-faulty/libmpg123-0.dll"
  cp "$(dirname "$3")/libsyn123-0.dll" "$dec/$arch-false/libmpg123-0.dll"
  for variant in without lacking false; do
    # Wine's codec decodes: the system's, where the DLL's own cannot.
    rm -rf "${out:?}"/*
    echo "- $variant: the system's codec" >&2
    wine "$dec/$arch-$variant/mp3wave_host_test.exe" "$(windows_path "$data")" "$(windows_path "$out")" system ||
      ok=0
    expect_no_decoder "$arch" "$dec/$arch-$variant" "$variant" || ok=0
  done
  for variant in "" MP3WAVE_THREADS=1; do
    rm -rf "${out:?}"/*
    echo "- faults${variant:+, $variant}, without Wine's MPEG-3 driver" >&2
    WINEPREFIX="$bare_prefix" timeout 300 env $variant wine "$dec/$arch-faulty/mp3wave_fault_host.exe" \
      "$(windows_path "$data")" "$(windows_path "$out")" || ok=0
  done
  ((ok)) && rm -rf "$dec/$arch-without" "$dec/$arch-lacking" "$dec/$arch-false" "$dec/$arch-faulty"
  ((ok))
}

failed=0
for arch_index in "${!archs[@]}"; do
  arch=${archs[$arch_index]}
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
  phase "host tests windows-$arch${package:+ (DLL from the package)}"
  # The program sits beside mp3wave.dll, as a host ships it.
  bin="$root/build/windows-$arch"
  out="$(mktemp -d)"
  if [ -n "$package" ]; then
    cp "$bin/mp3wave_host_test.exe" "$bin/mp3wave_linked_host.exe" "$bin/mp3wave_threads_host.exe" \
      "$bin/mp3wave_batch_convert.exe" "$bin/mp3wave_fault_host.exe" "$bin/mp3wave_driver_host.exe" "$unpacked/$arch/"
    bin="$unpacked/$arch"
  fi
  ok=1
  wine "$bin/mp3wave_host_test.exe" "$(winepath -w "$data")" "$(winepath -w "$out")" own &&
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
  rm -rf "${out:?}"/*
  decoder_tests "$arch" "$bin" "${libmpg123[$arch_index]}" "$out" || ok=0
  if ((ok)); then
    echo "windows-$arch: passed" >&2
  else
    echo "windows-$arch: FAILED" >&2
    failed=1
  fi
  rm -rf "$out"
done
wineserver -w
# The decoder tests' conversions (150 MB) are kept only where a test failed.
if ((!failed)); then rm -rf "$dec"; fi
phase "done in $((SECONDS - started))s"
exit $failed
