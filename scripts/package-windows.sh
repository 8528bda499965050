#!/usr/bin/env bash
# Builds mp3wave.dll for x86 and x64 (release) and writes the package for
# Windows developers, build/dist/mp3wave-VERSION-windows.zip: both DLLs, their
# import libraries (MSVC format, made with LLVM's dlltool from the .def, and
# MinGW's), libmpg123-0.dll beside each (scripts/build-libmpg123-windows.sh),
# the header and .def, the bindings, the example hosts, README.txt, the
# licence texts and libmpg123's source (source/libmpg123/). Two runs give the same bytes: the files carry one
# timestamp (SOURCE_DATE_EPOCH, else the last commit's time) and go in sorted.
#   scripts/package-windows.sh [--build DIR] [--dist DIR]
#     --build DIR  build folder of the two presets (default build: build/windows-x86 ...)
#     --dist DIR   where the zip goes (default build/dist)
# Prints the zip's path, DIST/mp3wave-VERSION-windows.zip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"


source scripts/lib/packages.sh
source scripts/lib/project.sh
package_folders "$@"
install_missing cmake ninja-build g++-mingw-w64-i686 g++-mingw-w64-x86-64 llvm zip >&2

# ---- The DLLs (a no-op where scripts/windows-test.sh has built them) ------------
build_windows_dlls "$builds"
version=$(project_version)
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion); gcc_version=${gcc_version%-posix}

# ---- The tree -------------------------------------------------------------------
stage="$(mktemp -d /tmp/mp3wave-package.XXXXXX)"
trap 'rm -rf "$stage"' EXIT
put() { install -D -m 644 "$1" "$stage/$2"; }   # put SOURCE PATH-IN-ZIP

for arch in x86 x64; do
  b="$builds/windows-$arch"
  put "$b/mp3wave.dll" "$arch/mp3wave.dll"
  put "$b/libmp3wave.dll.a" "$arch/libmp3wave.dll.a"
  # The decoder that mp3wave.dll loads from its own folder.
  put "$mpg123_windows/$arch/bin/libmpg123-0.dll" "$arch/libmpg123-0.dll"
done
# MSVC-format import libraries, from the .def files that the build writes from
# src/exports/exports.txt. On x86 the names carry the __stdcall decoration
# (GetStatus@0) and -k makes each import the plain name that the DLL exports.
llvm-dlltool -m i386 -d "$builds/windows-x86/mp3wave-stdcall.def" -k -l "$stage/x86/mp3wave.lib"
llvm-dlltool -m i386:x86-64 -d "$builds/windows-x64/mp3wave.def" -l "$stage/x64/mp3wave.lib"

put include/mp3wave.h include/mp3wave.h
put "$builds/windows-x64/mp3wave.def" mp3wave.def
put bindings/dotnet/Mp3Wave.cs bindings/dotnet/Mp3Wave.cs
put bindings/pascal/mp3wave.pas bindings/pascal/mp3wave.pas
put bindings/python/mp3wave.py bindings/python/mp3wave.py
put examples/windows/host.c examples/c/host.c
put examples/dotnet/Host.cs examples/dotnet/Host.cs
put examples/pascal/host.pas examples/pascal/host.pas
put examples/python/host.py examples/python/host.py
put examples/sample.mp3 examples/sample.mp3

sed -e "s/@VERSION@/$version/g" -e "s/@GCC_VERSION@/$gcc_version/g" -e "s/@MPG123_VERSION@/$mpg123_version/g" \
  packaging/windows/README.txt > "$stage/README.txt"
put LICENSE LICENSE.txt
# The runtime linked into the DLLs: the copyright files of the packages it
# comes from, as installed here.
put /usr/share/doc/gcc-mingw-w64-base/copyright licenses/gcc-runtime.txt
put /usr/share/common-licenses/GPL-3 licenses/GPL-3.txt
put /usr/share/doc/mingw-w64-x86-64-dev/copyright licenses/mingw-w64.txt
# libmpg123's terms: the source package's COPYING, the LGPL 2.1 with a preface.
put "$mpg123_windows/x64/COPYING" licenses/libmpg123.txt
# ...and its corresponding source, as the LGPL asks of what carries the DLL.
for file in "$mpg123_source"/*; do put "$file" "source/libmpg123/$(basename "$file")"; done

# ---- The zip --------------------------------------------------------------------
epoch=$(package_epoch)
chmod 644 "$stage"/x*/*
find "$stage" -exec env TZ=UTC touch -h -d "@$epoch" {} +
mkdir -p "$dist"
zip="$dist/mp3wave-$version-windows.zip"
rm -f "$zip"
# -X: no extra attributes (owners, other times); -D: no folder entries.
(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort | TZ=UTC zip -q -X -D "$zip" -@)
echo "$zip"
