#!/usr/bin/env bash
# Writes the NuGet package build/dist/Mp3Wave.VERSION.nupkg:
#   lib/net45/Mp3Wave.dll, .xml    the C# binding (bindings/dotnet/Mp3Wave.cs),
#                                  built against the .NET Framework 4.5
#                                  reference assemblies, and its documentation
#   runtimes/win-x86/native/mp3wave.dll, runtimes/win-x64/native/mp3wave.dll
#                                  the Windows build's DLLs, and beside each
#                                  libmpg123-0.dll, which it loads from its
#                                  own folder (scripts/build-libmpg123-windows.sh)
#   runtimes/linux-x64/native/libmp3wave.so
#                                  the release build's library
#   build/net45/Mp3Wave.targets    puts the DLL beside a .NET Framework program
#   README.md, LICENSE.txt, licenses/   the readme, and the licence texts of
#                                  the project, of the runtime in the DLLs
#                                  and of libmpg123, and libmpg123's source
#                                  (licenses/libmpg123-source.tar)
# The .nuspec comes from packaging/nuget; the package is written by
# scripts/lib/nupkg.py (Debian's NuGet predates the license and readme
# fields). The assembly carries the project's version.
#   scripts/package-nuget.sh [--build DIR] [--dist DIR]
#     --build DIR  build folder of the presets (default build: build/release ...)
#     --dist DIR   where the package goes (default build/dist)
# Prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"


source scripts/lib/packages.sh
source scripts/lib/project.sh
package_folders "$@"
# mono-devel: mcs and the .NET Framework reference assemblies (/usr/lib/mono/4.5-api).
install_missing cmake ninja-build g++ pkg-config libmpg123-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
                mono-devel python3 >&2

build_linux_library "$builds"
build_windows_dlls "$builds"
version=$(project_version)

stage="$(mktemp -d /tmp/mp3wave-nuget.XXXXXX)"
trap 'rm -rf "$stage"' EXIT
package="$stage/package"
put() { install -D -m 644 "$1" "$package/$2"; }   # put SOURCE PATH-IN-PACKAGE

cat > "$stage/AssemblyInfo.cs" <<EOF
using System.Reflection;
[assembly: AssemblyTitle("Mp3Wave")]
[assembly: AssemblyDescription("The mp3wave library from .NET: converts MP3 files into PCM WAVE files")]
[assembly: AssemblyProduct("mp3wave")]
[assembly: AssemblyVersion("$version.0")]
[assembly: AssemblyFileVersion("$version.0")]
[assembly: AssemblyInformationalVersion("$version")]
[assembly: System.Runtime.Versioning.TargetFramework(".NETFramework,Version=v4.5", FrameworkDisplayName = ".NET Framework 4.5")]
EOF
# 1591: the P/Invoke declarations and the status numbers carry no XML comment
# of their own.
mcs -warnaserror -nowarn:1591 -nostdlib -lib:/usr/lib/mono/4.5-api -r:mscorlib.dll -r:System.dll \
    -target:library -optimize+ -out:"$stage/Mp3Wave.dll" -doc:"$stage/Mp3Wave.xml" \
    bindings/dotnet/Mp3Wave.cs "$stage/AssemblyInfo.cs"
put "$stage/Mp3Wave.dll" lib/net45/Mp3Wave.dll
put "$stage/Mp3Wave.xml" lib/net45/Mp3Wave.xml
put packaging/nuget/Mp3Wave.targets build/net45/Mp3Wave.targets

put "$builds/windows-x86/mp3wave.dll" runtimes/win-x86/native/mp3wave.dll
put "$builds/windows-x64/mp3wave.dll" runtimes/win-x64/native/mp3wave.dll
put "$mpg123_windows/x86/bin/libmpg123-0.dll" runtimes/win-x86/native/libmpg123-0.dll
put "$mpg123_windows/x64/bin/libmpg123-0.dll" runtimes/win-x64/native/libmpg123-0.dll
put "$(realpath "$builds/release/libmp3wave.so.0")" runtimes/linux-x64/native/libmp3wave.so

sed "s/@VERSION@/$version/" packaging/nuget/Mp3Wave.manifest.xml.in > "$package/Mp3Wave.nuspec"
sed "s/@MPG123_VERSION@/$mpg123_version/" packaging/nuget/README.md > "$package/README.md"
put LICENSE LICENSE.txt
# The runtime linked into the DLLs, as in the Windows zip.
put /usr/share/doc/gcc-mingw-w64-base/copyright licenses/gcc-runtime.txt
put /usr/share/common-licenses/GPL-3 licenses/GPL-3.txt
put /usr/share/doc/mingw-w64-x86-64-dev/copyright licenses/mingw-w64.txt
# libmpg123's: its source package's COPYING, the LGPL 2.1 with a preface.
put "$mpg123_windows/x64/COPYING" licenses/libmpg123.txt
# ...and its corresponding source, as the LGPL asks of what carries the DLL,
# as one tar archive: the source package's names have a "+", which part names
# would have to percent-encode. Fixed order, times and owners.
tar -C "$(dirname "$mpg123_source")" --transform "s|^$(basename "$mpg123_source")|libmpg123-source|" \
  --sort=name --mtime="@$(package_epoch)" --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
  --format=ustar -cf "$stage/libmpg123-source.tar" "$(basename "$mpg123_source")"
put "$stage/libmpg123-source.tar" licenses/libmpg123-source.tar

mkdir -p "$dist"
nupkg="$dist/Mp3Wave.$version.nupkg"
rm -f "$dist"/Mp3Wave.*.nupkg
python3 scripts/lib/nupkg.py "$package" "$nupkg" "$(package_epoch)"
echo "$nupkg"
