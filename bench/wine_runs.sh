#!/usr/bin/env bash
# The Windows DLL's codec engine under Wine against the Linux build, in the
# same run: a 10-minute 128 kbit/s 44.1 kHz stereo file made here with lame,
# converted on 1 and on 4 CPUs (taskset, the Wine server pinned alike) in
# paired rounds, each round converting once by every side in turn (the order
# turning from round to round):
#   linux    the release build's libmp3wave.so
#   dll      mp3wave.dll with libmpg123-0.dll beside it (its own decoder)
#   system   mp3wave.dll alone, decoding with Wine's MP3 codec
# Each conversion is timed inside its process (bench/wine_convert_timer.c),
# so neither the start of Wine nor that of the process counts. The file and
# the outputs are kept in memory (a folder in /dev/shm where it is a tmpfs),
# so that the disk's writing back does not weigh on the times. Prints each
# round's times and, per CPU count, the median and range of the ratios dll ÷
# linux and system ÷ linux. The dll's PCM is checked to be the Linux build's
# in every round (its "fmt " chunk is the size of the codec manager's largest
# format, which Wine's codecs make larger than the Linux build's).
#   bench/wine_runs.sh [--rounds N] [--first-cpu C] [ARCH...]
#     --rounds N     paired rounds per CPU count (default 7)
#     --first-cpu C  the CPUs used are C, C+1, ... (default 0)
#     ARCH           x64 (default) and/or x86
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
rounds=7 first=0 archs=()
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --first-cpu) first=$2; shift 2 ;;
    x86 | x64) archs+=("$1"); shift ;;
    *) echo "usage: $0 [--rounds N] [--first-cpu C] [x86] [x64]" >&2; exit 2 ;;
  esac
done
((${#archs[@]})) || archs=(x64)

source scripts/lib/packages.sh
source scripts/lib/project.sh
install_missing cmake ninja-build g++ pkg-config libmpg123-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
                lame sox wine wine64 python3 >&2
build_linux_library build
build_windows_dlls build

work="$(mktemp -d "${TMPDIR:-/tmp}/mp3wave-wine-bench.XXXXXX")"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$work/prefix" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
files="$work"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then files="$(mktemp -d /dev/shm/mp3wave-wine-bench.XXXXXX)"; fi
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work" "$files"' EXIT

# ---- The programs ----------------------------------------------------------------
cc -O2 -Wall -Wextra -Werror -Iinclude bench/wine_convert_timer.c -Lbuild/release -lmp3wave -o "$work/linux-timer"
for arch in "${archs[@]}"; do
  triple=$([ "$arch" = x86 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
  # dll/: mp3wave.dll with its decoder; system/: mp3wave.dll alone.
  mkdir -p "$work/$arch/dll" "$work/$arch/system"
  "$triple-gcc" -O2 -Wall -Wextra -Werror -Iinclude bench/wine_convert_timer.c \
    "build/windows-$arch/libmp3wave.dll.a" -static -o "$work/$arch/dll/timer.exe"
  cp "build/windows-$arch/mp3wave.dll" "$mpg123_windows/$arch/bin/libmpg123-0.dll" "$work/$arch/dll/"
  cp "$work/$arch/dll/timer.exe" "build/windows-$arch/mp3wave.dll" "$work/$arch/system/"
done

# ---- The file ----------------------------------------------------------------------
# Ten minutes of stereo: a chord whose notes come and go over pink noise, so
# that the encoder spends its bits as on music.
echo "== making a 10-minute 128 kbit/s file with lame" >&2
sox -q -n -r 44100 -c 2 -b 16 "$files/source.wav" synth 600 pinknoise synth 600 sine mix 220-880 \
  synth 600 sine amod 0.5 gain -9
lame --quiet -b 128 --cbr "$files/source.wav" "$files/long.mp3"
rm "$files/source.wav"

echo "== a Wine prefix" >&2
wineboot --init >/dev/null 2>&1
wineserver -w

# ---- The rounds ----------------------------------------------------------------------
# run SIDE CPUS ARCH OUT: one conversion; prints its seconds. Now and then
# Wine fails to start the program at all (start.exe: "Application could not
# be started"), more often just after the Wine server started: such a start,
# which printed no status, is tried again, twice at most.
run() {
  local answer attempt
  for attempt in 1 2 3; do
    case $1 in
      linux) answer=$(LD_LIBRARY_PATH=build/release taskset -c "$2" "$work/linux-timer" "$files/long.mp3" "$4") ;;
      *) answer=$(taskset -c "$2" wine "$work/$3/$1/timer.exe" "$(winepath -w "$files/long.mp3")" "$(winepath -w "$4")" \
                    2>"$work/wine.err" | tr -d '\r') ;;
    esac
    [[ $1 == linux || $answer == "status "* ]] && break
    echo "  ($1 on CPUs $2: Wine did not start the program, attempt $attempt:" \
      "$(cat <(head -1 <<<"$answer") "$work/wine.err" | grep -m 1 .))" >&2
  done
  [[ $answer == "status 0 seconds "* ]] || { echo "$1 on CPUs $2: $answer" >&2; return 1; }
  echo "${answer#status 0 seconds }"
}
# same_pcm WAVE WAVE: whether the "data" chunks of the two files hold the same bytes.
same_pcm() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def data(path):
    with open(path, "rb") as f:
        f.seek(12)
        while True:
            head = f.read(8)
            if len(head) < 8:
                sys.exit(path + ": no data chunk")
            name, size = struct.unpack("<4sI", head)
            if name == b"data":
                return f.read(size)
            f.seek(size + (size & 1), 1)
sys.exit(0 if data(sys.argv[1]) == data(sys.argv[2]) else 1)
PY
}
# summary NAME RATIO...: the median and range of the ratios.
summary() {
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "  %s: median %.2f (%.2f-%.2f over %d rounds)\n", name, m, r[1], r[NR], NR }'
}

sides=(linux dll system)
for arch in "${archs[@]}"; do
  for count in 1 4; do
    cpus="$first-$((first + count - 1))"
    ((count > 1)) || cpus=$first
    echo "== $arch on CPUs $cpus: seconds per conversion (linux, dll, system)"
    # The Wine server on the same CPUs as the programs.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    taskset -c "$cpus" wineserver -p
    # The prefix's services started again before the first timed program.
    taskset -c "$cpus" wine cmd /c exit >/dev/null 2>&1 || true
    dll_ratios=() system_ratios=()
    for ((round = 1; round <= rounds; round++)); do
      declare -A seconds=()
      for ((i = 0; i < 3; i++)); do
        side=${sides[(i + round) % 3]}
        seconds[$side]=$(run "$side" "$cpus" "$arch" "$files/$side.wav")
        # The system codec keeps the encoder's delay and padding: only the
        # DLL with its decoder is held to the Linux bytes.
        [ "$side" != system ] || rm -f "$files/system.wav"
      done
      same_pcm "$files/linux.wav" "$files/dll.wav" ||
        { echo "round $round: the DLL's PCM is not the Linux build's (did it decode with libmpg123-0.dll?)" >&2; exit 1; }
      rm -f "$files/linux.wav" "$files/dll.wav"
      echo "  round $round: ${seconds[linux]} ${seconds[dll]} ${seconds[system]}"
      dll_ratios+=("$(awk -v a="${seconds[dll]}" -v b="${seconds[linux]}" 'BEGIN { print a / b }')")
      system_ratios+=("$(awk -v a="${seconds[system]}" -v b="${seconds[linux]}" 'BEGIN { print a / b }')")
      unset seconds
    done
    summary "dll / linux" "${dll_ratios[@]}"
    summary "system / linux" "${system_ratios[@]}"
    wineserver -k >/dev/null 2>&1 || true
  done
done
