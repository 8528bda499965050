#!/usr/bin/env bash
# Checks that libmpg123-0.dll as scripts/build-libmpg123-windows.sh builds it
# decodes, under Wine, to the same bytes as the Linux build's libmpg123: the
# fixtures of tests/data, the MP3 fuzz corpus and conformance streams, to raw
# 16-bit PCM, gapless. tests/mpg123win/decode_pcm.c, built for Windows, loads
# the DLL from its own folder by full path; the same program built for Linux
# with the system's libmpg123 gives the reference. Compared:
#   x64, the decoder the library picks   with Linux's pick (AVX, else x86-64)
#   x64 and x86, their SSE decoders       with Linux's x86-64 (SSE) decoder
#   the same, held to 44.1 kHz stereo     the same, so that every frame of
#                                          another rate is resampled (N to M)
# And without the DLL beside it, the program finds none, even with the DLL's
# folder on the search path.
# Runs in $WINEPREFIX when that is set and exists, else in a fresh prefix.
# Exits non-zero when a build fails or any output differs.
#   scripts/libmpg123-windows-test.sh          both architectures
#   scripts/libmpg123-windows-test.sh x86      only those named (x86, x64)
# Conformance streams come from $MP3WAVE_CONFORMANCE_DIR, by default
# ../shared/conformance beside the source tree; without them, only the rest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if (($#)); then archs=("$@"); else archs=(x86 x64); fi
started=$SECONDS
phase() { echo "== libmpg123 under Wine: $1 (at $((SECONDS - started))s)" >&2; }

source "$root/scripts/lib/packages.sh"
update=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  update=(--update)
fi
install_missing "${update[@]}" gcc libmpg123-dev wine wine64 wine32:i386
built="$(scripts/build-libmpg123-windows.sh "${archs[@]}")"
mapfile -t dlls <<<"$built"

# ---- The decoding program, for Linux and beside each DLL -------------------------
phase "build decode_pcm"
work="$root/build/libmpg123-windows-test"
rm -rf "$work"
mkdir -p "$work/out"
warnings=(-D_FILE_OFFSET_BITS=64 -std=c11 -O2 -Wall -Wextra -Wshadow -Wconversion -Werror)
gcc "${warnings[@]}" tests/mpg123win/decode_pcm.c -o "$work/decode_pcm" -ldl
for i in "${!archs[@]}"; do
  arch=${archs[$i]}
  triple=$([ "$arch" = x86 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
  lib="$(dirname "$(dirname "${dlls[$i]}")")"
  mkdir -p "$work/$arch"
  "$triple-gcc" "${warnings[@]}" -I "$lib/include" tests/mpg123win/decode_pcm.c -o "$work/$arch/decode_pcm.exe"
  cp "${dlls[$i]}" "$work/$arch/"
done

# ---- Inputs ------------------------------------------------------------------------
conformance="${MP3WAVE_CONFORMANCE_DIR:-$root/../shared/conformance}"
inputs=(tests/data/*.mp3 tests/data/*.mp2 fuzz/corpus/mp3/*)
if [ -d "$conformance" ]; then
  # Every layer, MPEG-1, 2 and 2.5, mode changes, free format, tags.
  for f in layer1/l1-fl1 layer1/l1-fl4 layer1/l1-fl5 layer2/l2-fl10 layer2/l2-fl13 layer2/l2-test32 \
           layer3/l3-compl layer3/l3-he_mode layer3/l3-he_free layer3/l3-sin1k0db layer3/l3-si_huff \
           layer3/M2L3_bitrate_22_all layer3/M2L3_noise nonstandard/l2-nonstandard-free_format \
           nonstandard/l3-nonstandard-he_44_48khz nonstandard/l3-nonstandard-sin1k0db_lame_vbrtag \
           nonstandard/l3-nonstandard-id3v1-apetag; do
    inputs+=("$conformance/$f.bit")
  done
  inputs+=("$conformance"/generated/m25_*.mp3)
else
  echo "no conformance streams at $conformance: testing without them" >&2
fi
# Held to one rate, all but the streams with forged frame counts: libmpg123
# counts their resampled length frame by frame up to the forged count, which
# takes over half a minute each even on Linux.
held_inputs=()
for input in "${inputs[@]}"; do
  [[ $input == */*forged* ]] || held_inputs+=("$input")
done

# windows_path PATH: an absolute path as Wine's Z: drive (the root) names it,
# without starting a Wine process for each name as winepath does.
windows_path() { echo "Z:${1//\//\\}"; }
# decode SIDE LIST PROGRAM [OPTION...]: decodes every input of the array named
# LIST to $work/out/SIDE-N.pcm and keeps the program's status in
# $work/out/SIDE.status (both sides are to agree on failures as well). PROGRAM
# is the Linux one or a Windows one; OPTIONs are decode_pcm's (-d, -r).
decode() {
  local side=$1 program=$3 args=() i path
  local -n list=$2
  shift 3
  for i in "${!list[@]}"; do
    path="$root/${list[$i]}"
    [ "${list[$i]:0:1}" = / ] && path="${list[$i]}"
    if [[ $program == *.exe ]]; then
      args+=("$(windows_path "$path")" "$(windows_path "$work/out/$side-$i.pcm")")
    else
      args+=("$path" "$work/out/$side-$i.pcm")
    fi
  done
  local status=0
  if [[ $program == *.exe ]]; then
    wine "$program" "$@" "${args[@]}" 2>"$work/out/$side.log" || status=$?
  else
    "$program" "$@" "${args[@]}" 2>"$work/out/$side.log" || status=$?
  fi
  echo "$status" >"$work/out/$side.status"
}
# compare A B LIST: whether every output of side A equals that of side B, for
# the inputs of the array named LIST.
compare() {
  local i same=1 bytes=0
  local -n list=$3
  for i in "${!list[@]}"; do
    if ! cmp -s "$work/out/$1-$i.pcm" "$work/out/$2-$i.pcm"; then
      echo "$1 and $2 differ on ${list[$i]}" >&2
      same=0
    fi
    bytes=$((bytes + $(stat -c %s "$work/out/$2-$i.pcm")))
  done
  if ! cmp -s "$work/out/$1.status" "$work/out/$2.status"; then
    echo "$1 and $2 differ in status: $(<"$work/out/$1.status") and $(<"$work/out/$2.status")" >&2
    same=0
  fi
  if ((same)); then
    echo "$1 = $2: ${#list[@]} inputs, $bytes bytes of PCM" >&2
  else
    echo "$1 != $2: FAILED" >&2
    failed=1
  fi
}

phase "Linux references"
decode linux inputs "$work/decode_pcm"
decode linux-sse inputs "$work/decode_pcm" -d x86-64
decode linux-held held_inputs "$work/decode_pcm" -d x86-64 -r 44100

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  phase "wine prefix"
  WINEPREFIX="$(mktemp -d /tmp/mp3wave-wine.XXXXXX)"
  export WINEPREFIX WINEARCH=win64
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi

failed=0
for arch in "${archs[@]}"; do
  phase "windows-$arch"
  if [ "$arch" = x64 ]; then
    decode x64 inputs "$work/x64/decode_pcm.exe"
    compare x64 linux inputs
    sse=x86-64
  else
    sse=SSE
  fi
  decode "$arch-sse" inputs "$work/$arch/decode_pcm.exe" -d $sse
  compare "$arch-sse" linux-sse inputs
  decode "$arch-held" held_inputs "$work/$arch/decode_pcm.exe" -d $sse -r 44100
  compare "$arch-held" linux-held held_inputs
  # Alone in a folder, with the DLL's folder on the search path: the program
  # finds no library, since it looks beside itself only.
  mkdir -p "$work/$arch-alone"
  cp "$work/$arch/decode_pcm.exe" "$work/$arch-alone/"
  status=0
  WINEPATH="$(winepath -w "$work/$arch")" wine "$work/$arch-alone/decode_pcm.exe" \
    "$(winepath -w "$root/tests/data/cbr128_plain.mp3")" "$(winepath -w "$work/out/alone.pcm")" 2>/dev/null || status=$?
  if ((status == 3)); then
    echo "$arch without the DLL beside it: not found, as it should be" >&2
  else
    echo "$arch without the DLL beside it: exit status $status, not 3: FAILED" >&2
    failed=1
  fi
done
wineserver -w
phase "done"
exit $failed
