#!/usr/bin/env bash
# Tests the NuGet package made by scripts/package-nuget.sh: its file list,
# its .nuspec (id, version, licence, readme), its native libraries (the
# builds' own, and the cross-built libmpg123-0.dll beside each mp3wave.dll
# with its licence, version and corresponding source, checked against the
# .dsc's checksums); installs it with nuget install from a folder feed, builds a C#
# program against the installed assembly with mcs and runs it under Mono with
# the package's linux-x64 library (tests/packaging/NugetTest.cs: both engines,
# 439 for a text file); and builds a .NET Framework project that imports the
# package's build/net45/Mp3Wave.targets with xbuild for x86, x64 and Any CPU,
# checking which mp3wave.dll and libmpg123-0.dll land where.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/lib/packages.sh
source scripts/lib/project.sh
install_missing nuget mono-devel python3 gcc unzip >&2

scripts/package-nuget.sh >/dev/null
windows_libmpg123   # the cross-built libmpg123 that the package carries (cached)
version=$(project_version)
nupkg="build/dist/Mp3Wave.$version.nupkg"
tmp="$(mktemp -d /tmp/mp3wave-nuget-test.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
source scripts/lib/checks.sh

echo "== file list"
same "the package's files" "LICENSE.txt
Mp3Wave.nuspec
README.md
[Content_Types].xml
_rels/.rels
build/net45/Mp3Wave.targets
lib/net45/Mp3Wave.dll
lib/net45/Mp3Wave.xml
licenses/GPL-3.txt
licenses/gcc-runtime.txt
licenses/libmpg123-source.tar
licenses/libmpg123.txt
licenses/mingw-w64.txt
package/services/metadata/core-properties/NAME.psmdcp
runtimes/linux-x64/native/libmp3wave.so
runtimes/win-x64/native/libmpg123-0.dll
runtimes/win-x64/native/mp3wave.dll
runtimes/win-x86/native/libmpg123-0.dll
runtimes/win-x86/native/mp3wave.dll" \
  "$(unzip -Z1 "$nupkg" | sed 's|core-properties/[0-9a-f]\{32\}\.psmdcp$|core-properties/NAME.psmdcp|' | LC_ALL=C sort)"
same "the .nuspec" "id Mp3Wave
version $version
license expression MIT
readme README.md" "$(unzip -p "$nupkg" Mp3Wave.nuspec | python3 -c '
import sys, xml.etree.ElementTree as ET
ns = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
m = ET.parse(sys.stdin).getroot().find(ns + "metadata")
print("id", m.findtext(ns + "id"))
print("version", m.findtext(ns + "version"))
print("license", m.find(ns + "license").get("type"), m.findtext(ns + "license"))
print("readme", m.findtext(ns + "readme"))')"

echo "== nuget install from a folder feed"
mkdir -p "$tmp/feed" "$tmp/home"
cp "$nupkg" "$tmp/feed/"
# A home of its own: NuGet and Mono keep their settings and caches there.
export HOME="$tmp/home"
nuget install Mp3Wave -Version "$version" -Source "$tmp/feed" -OutputDirectory "$tmp/packages" -NonInteractive >/dev/null ||
  fail "nuget install"
installed="$tmp/packages/Mp3Wave.$version"
for pair in release/libmp3wave.so.0:linux-x64/native/libmp3wave.so windows-x86/mp3wave.dll:win-x86/native/mp3wave.dll \
            windows-x64/mp3wave.dll:win-x64/native/mp3wave.dll; do
  cmp -s "build/${pair%%:*}" "$installed/runtimes/${pair#*:}" || fail "runtimes/${pair#*:} is not build/${pair%%:*}"
done
for arch in x86 x64; do
  cmp -s "$mpg123_windows/$arch/bin/libmpg123-0.dll" "$installed/runtimes/win-$arch/native/libmpg123-0.dll" ||
    fail "runtimes/win-$arch/native/libmpg123-0.dll is not the $arch cross-build's"
done
cmp -s "$mpg123_windows/x64/COPYING" "$installed/licenses/libmpg123.txt" || fail "licenses/libmpg123.txt is not libmpg123's COPYING"
grep -q "Version 2.1, February 1999" "$installed/licenses/libmpg123.txt" || fail "licenses/libmpg123.txt holds no LGPL 2.1"
tr '\n' ' ' <"$installed/README.md" | grep -qF "source package mpg123 $mpg123_version " ||
  fail "README.md does not name the source package mpg123 $mpg123_version"
# Its corresponding source, as installed: one folder in the tar archive.
same "licenses/libmpg123-source.tar's folder" libmpg123-source \
  "$(tar -tf "$installed/licenses/libmpg123-source.tar" | cut -d/ -f1 | sort -u)"
tar -C "$tmp" -xf "$installed/licenses/libmpg123-source.tar"
libmpg123_source "$tmp/libmpg123-source" licenses/libmpg123-source.tar
tr '\n' ' ' <"$installed/README.md" | grep -qF 'complete source is in `licenses/libmpg123-source.tar`' ||
  fail "README.md does not say where libmpg123's source is"

echo "== a program built against the installed package, under Mono"
data="$tmp/data" app="$tmp/app ü" work="$tmp/work"
mkdir -p "$data" "$app" "$work"
reference_data "$data" "$tmp/reference"
mcs -warnaserror -r:"$installed/lib/net45/Mp3Wave.dll" -out:"$app/NugetTest.exe" tests/packaging/NugetTest.cs
cp "$installed/lib/net45/Mp3Wave.dll" "$installed/runtimes/linux-x64/native/libmp3wave.so" "$app/"
(cd "$tmp" && env -u LD_LIBRARY_PATH mono "$app/NugetTest.exe" "$data" "$work" "$version") || fail "the program under Mono"

echo "== build/net45/Mp3Wave.targets in a .NET Framework project (xbuild)"
cat > "$tmp/Program.cs" <<'EOF'
static class Program
{
    static int Main() { return Mp3Wave.Mp3WaveLibrary.CodecFound() ? 0 : 1; }
}
EOF
# The project as NuGet leaves it for a packages.config project: a reference
# to the assembly and an import of the package's targets.
cat > "$tmp/Host.csproj" <<EOF
<Project ToolsVersion="4.0" DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <AssemblyName>Host</AssemblyName>
    <TargetFrameworkVersion>v4.5</TargetFrameworkVersion>
  </PropertyGroup>
  <ItemGroup>
    <Compile Include="Program.cs" />
    <Reference Include="Mp3Wave"><HintPath>$installed/lib/net45/Mp3Wave.dll</HintPath></Reference>
  </ItemGroup>
  <Import Project="\$(MSBuildToolsPath)/Microsoft.CSharp.targets" />
  <Import Project="$installed/build/net45/Mp3Wave.targets" />
</Project>
EOF
native=$installed/runtimes
for platform in x86 x64 AnyCPU; do
  out="$tmp/bin-$platform"
  xbuild /nologo /verbosity:quiet /p:PlatformTarget="$platform" /p:OutputPath="$out/" \
    /p:IntermediateOutputPath="$tmp/obj-$platform/" "$tmp/Host.csproj" >"$tmp/xbuild-$platform.log" 2>&1 ||
    { cat "$tmp/xbuild-$platform.log" >&2; fail "xbuild for $platform"; continue; }
  case $platform in
    x86) expected="libmpg123-0.dll win-x86
mp3wave.dll win-x86" ;;
    x64) expected="libmpg123-0.dll win-x64
mp3wave.dll win-x64" ;;
    AnyCPU) expected="x64/libmpg123-0.dll win-x64
x64/mp3wave.dll win-x64
x86/libmpg123-0.dll win-x86
x86/mp3wave.dll win-x86" ;;
  esac
  same "$platform: the DLLs beside the program" "$expected" \
    "$(cd "$out" && find . \( -name mp3wave.dll -o -name libmpg123-0.dll \) -printf '%P\n' | LC_ALL=C sort |
       while read -r dll; do
         for rid in win-x86 win-x64; do cmp -s "$dll" "$native/$rid/native/$(basename "$dll")" && echo "$dll $rid"; done
       done)"
  [ -f "$out/Mp3Wave.dll" ] || fail "$platform: Mp3Wave.dll is not beside the program"
done

if ((failures)); then echo "NuGet package: $failures failed checks" >&2; exit 1; fi
echo "NuGet package: passed"
