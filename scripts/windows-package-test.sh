#!/usr/bin/env bash
# Checks the Windows package made by scripts/package-windows.sh: its file
# list, each DLL's machine and export table, the symbols and import names of
# each import library, libmpg123-0.dll of each architecture with its licence
# and version, and that a second build from scratch in another folder gives a
# byte-identical zip. (scripts/windows-test.sh --package ZIP runs the
# package's DLLs under Wine.)
#   scripts/windows-package-test.sh [ZIP]    default: make the package first
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/lib/packages.sh
source scripts/lib/project.sh
install_missing llvm unzip dpkg-dev patch bzip2 xz-utils

zip="${1:-$(scripts/package-windows.sh)}"
tmp="$(mktemp -d /tmp/mp3wave-package-test.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
source scripts/lib/checks.sh

# The exported functions with the bytes of their arguments (the x86
# decoration), from the one list of them: the eight and the five UTF-16
# twins that the DLL exports beside them.
functions=$(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]\+\([0-9]\+\)\([[:space:]]\+windows\)\?[[:space:]]*$/\1 \2/p' \
              src/exports/exports.txt | LC_ALL=C sort)
names=$(cut -d' ' -f1 <<<"$functions")
count=$(wc -l <<<"$names")
[ "$count" = 13 ] || fail "src/exports/exports.txt lists $count functions, not the eight and their five twins"

# The cross-built libmpg123 that the zip should carry (cached).
windows_libmpg123

echo "== file list"
same "the zip's files" "LICENSE.txt
README.txt
bindings/dotnet/Mp3Wave.cs
bindings/pascal/mp3wave.pas
bindings/python/mp3wave.py
examples/c/host.c
examples/dotnet/Host.cs
examples/pascal/host.pas
examples/python/host.py
examples/sample.mp3
include/mp3wave.h
licenses/GPL-3.txt
licenses/gcc-runtime.txt
licenses/libmpg123.txt
licenses/mingw-w64.txt
mp3wave.def
source/libmpg123/BUILD.txt
source/libmpg123/libmpg123-windows-track-max-frames.patch
source/libmpg123/mpg123_$mpg123_version.debian.tar.xz
source/libmpg123/mpg123_$mpg123_version.dsc
source/libmpg123/mpg123_${mpg123_version%-*}.orig.tar.bz2
x64/libmp3wave.dll.a
x64/libmpg123-0.dll
x64/mp3wave.dll
x64/mp3wave.lib
x86/libmp3wave.dll.a
x86/libmpg123-0.dll
x86/mp3wave.dll
x86/mp3wave.lib" "$(unzip -Z1 "$zip")"
unzip -q "$zip" -d "$tmp/zip"
# What the zip ships is what the repository holds.
for pair in include/mp3wave.h:include/mp3wave.h LICENSE:LICENSE.txt \
            bindings/dotnet/Mp3Wave.cs:bindings/dotnet/Mp3Wave.cs bindings/pascal/mp3wave.pas:bindings/pascal/mp3wave.pas \
            bindings/python/mp3wave.py:bindings/python/mp3wave.py examples/windows/host.c:examples/c/host.c; do
  cmp -s "${pair%%:*}" "$tmp/zip/${pair#*:}" || fail "${pair#*:} differs from ${pair%%:*}"
done
same "mp3wave.def names the thirteen functions" "$names" \
  "$(sed -n 's/^[[:space:]]\+\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$tmp/zip/mp3wave.def" | LC_ALL=C sort)"
grep -q "GCC Runtime Library Exception" "$tmp/zip/licenses/gcc-runtime.txt" || fail "gcc-runtime.txt lacks the exception"
grep -q "winpthreads" "$tmp/zip/licenses/mingw-w64.txt" || fail "mingw-w64.txt does not cover winpthreads"
grep -q "^mp3wave [0-9.]* for Windows" "$tmp/zip/README.txt" || fail "README.txt names no version"

echo "== DLL exports"
for arch in x86 x64; do
  dll="$tmp/zip/$arch/mp3wave.dll"
  machine=$([ $arch = x86 ] && echo IMAGE_FILE_MACHINE_I386 || echo IMAGE_FILE_MACHINE_AMD64)
  llvm-readobj --file-headers "$dll" | grep -q "Machine: $machine" || fail "$arch/mp3wave.dll is not $machine"
  same "$arch/mp3wave.dll exports the thirteen plain names" "$names" \
    "$(llvm-readobj --coff-exports "$dll" | sed -n 's/^ *Name: //p' | LC_ALL=C sort)"
done

echo "== libmpg123"
# The cross-build's own files, with the source package's version in README.txt
# and its COPYING as the licence.
for arch in x86 x64; do
  dll="$tmp/zip/$arch/libmpg123-0.dll"
  cmp -s "$mpg123_windows/$arch/bin/libmpg123-0.dll" "$dll" || fail "$arch/libmpg123-0.dll is not the $arch cross-build's"
  machine=$([ $arch = x86 ] && echo IMAGE_FILE_MACHINE_I386 || echo IMAGE_FILE_MACHINE_AMD64)
  llvm-readobj --file-headers "$dll" | grep -q "Machine: $machine" || fail "$arch/libmpg123-0.dll is not $machine"
  # mp3wave.dll loads it at run time, so that without it the DLL still loads
  # and decodes with the system's codecs.
  imports=$(llvm-readobj --coff-imports "$tmp/zip/$arch/mp3wave.dll" | sed -n 's/^ *Name: //p')
  ! grep -qi '^libmpg123' <<<"$imports" || fail "$arch/mp3wave.dll imports libmpg123-0.dll, so it cannot load without it"
done
cmp -s "$mpg123_windows/x64/COPYING" "$tmp/zip/licenses/libmpg123.txt" || fail "licenses/libmpg123.txt is not libmpg123's COPYING"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$tmp/zip/licenses/libmpg123.txt" &&
  grep -q "Version 2.1, February 1999" "$tmp/zip/licenses/libmpg123.txt" || fail "licenses/libmpg123.txt holds no LGPL 2.1"
tr '\n' ' ' <"$tmp/zip/README.txt" | grep -qF "source package mpg123 $mpg123_version," ||
  fail "README.txt does not name the source package mpg123 $mpg123_version"
tr '\n' ' ' <"$tmp/zip/README.txt" | grep -qF "Remove it and mp3wave.dll decodes with the system's codecs" ||
  fail "README.txt does not say what removing libmpg123-0.dll does"
# Its corresponding source: the checked source package, which unpacks with
# Debian's patches and takes ours, giving the line that the builds change.
libmpg123_source "$tmp/zip/source/libmpg123" source/libmpg123
mkdir "$tmp/unpack"
cp "$tmp/zip/source/libmpg123"/* "$tmp/unpack/"
if (cd "$tmp/unpack" && dpkg-source --no-check -x "mpg123_${mpg123_version#*:}.dsc" src >/dev/null &&
    patch -s -d src -p1 <libmpg123-windows-track-max-frames.patch); then
  grep -qF '#define TRACK_MAX_FRAMES ((off_t)(UINT64_C(0xFFFFFFFFFFFFFFFF)/4/1152))' "$tmp/unpack/src/src/libmpg123/parse.c" ||
    fail "source/libmpg123's patch does not give the builds' parse.c line"
else
  fail "source/libmpg123 does not unpack and take its patch"
fi
tr '\n' ' ' <"$tmp/zip/README.txt" | grep -qF 'source\libmpg123\ holds the complete source' ||
  fail "README.txt does not say where libmpg123's source is"

echo "== import libraries"
# x86: each function as its __stdcall symbol and its import thunk, importing
# the plain name from mp3wave.dll; x64: the plain names.
x86_symbols=$(while read -r name bytes; do echo "_$name@$bytes"; echo "__imp__$name@$bytes"; done <<<"$functions" | LC_ALL=C sort)
x64_symbols=$(while read -r name bytes; do echo "$name"; echo "__imp_$name"; done <<<"$functions" | LC_ALL=C sort)
for arch in x86 x64; do
  symbols=$([ $arch = x86 ] && echo "$x86_symbols" || echo "$x64_symbols")
  for lib in mp3wave.lib libmp3wave.dll.a; do
    same "$arch/$lib defines the functions' symbols" "$symbols" \
      "$(llvm-nm --defined-only "$tmp/zip/$arch/$lib" 2>/dev/null | awk 'NF == 3 {print $3}' |
         grep -E "^(__imp_)?_?($(paste -sd'|' <<<"$names"))(@[0-9]+)?\$" | LC_ALL=C sort -u)"
  done
  # The MSVC-format library: one short import member per function, each from
  # mp3wave.dll; on x86 its name is the symbol undecorated.
  readobj=$(llvm-readobj "$tmp/zip/$arch/mp3wave.lib")
  same "$arch/mp3wave.lib imports from mp3wave.dll" "$(for _ in $(seq "$count"); do echo 'File: mp3wave.dll'; done)" \
    "$(grep -A1 '^File: mp3wave.dll' <<<"$readobj" | grep -B1 'Format: COFF-import-file' | grep '^File')"
  type=$([ $arch = x86 ] && echo undecorate || echo name)
  same "$arch/mp3wave.lib name types" "$(for _ in $(seq "$count"); do echo "Name type: $type"; done)" \
    "$(grep 'Name type' <<<"$readobj")"
done

echo "== a second build, from scratch in another folder"
second=$(scripts/package-windows.sh --build "$tmp/build" --dist "$tmp/dist")
cmp "$zip" "$second" || fail "two builds of the package differ"

if ((failures)); then echo "package: $failures failed checks" >&2; exit 1; fi
echo "package: passed"
