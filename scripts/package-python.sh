#!/usr/bin/env bash
# Writes the Python wheels of mp3wave into build/dist, each holding the
# package mp3wave (bindings/python/mp3wave.py as its __init__.py) with the
# native library inside it, where the binding looks first:
#   mp3wave-VERSION-py3-none-manylinux_2_NN_x86_64.whl
#       libmp3wave.so.0 of the release build, its RUNPATH $ORIGIN, and beside
#       it each library it needs outside the manylinux policy's list
#       (libmpg123), renamed after its hash as auditwheel names them so that
#       it cannot clash with another copy in the same process; NN is the glibc
#       of the lowest manylinux policy that the symbol versions they need fit,
#       as auditwheel works it out (scripts/lib/manylinux.sh)
#   mp3wave-VERSION-py3-none-win32.whl, ...-win_amd64.whl
#       mp3wave.dll of that bitness, from the Windows build, and beside it
#       libmpg123-0.dll, which it loads from its own folder
#       (scripts/build-libmpg123-windows.sh)
# and the licence texts of what each holds, with libmpg123's source in
# licenses/libmpg123/source/ (the Linux wheel's: Debian's source package). Two runs give the same bytes (the
# files carry SOURCE_DATE_EPOCH, else the last commit's time).
#   scripts/package-python.sh [--build DIR] [--dist DIR]
#     --build DIR  build folder of the presets (default build: build/release ...)
#     --dist DIR   where the wheels go (default build/dist)
# Prints the wheels' paths.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"


source scripts/lib/packages.sh
source scripts/lib/project.sh
source scripts/lib/manylinux.sh
package_folders "$@"
install_missing cmake ninja-build g++ pkg-config libmpg123-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
                binutils patchelf python3 python3-wheel >&2

build_linux_library "$builds"
build_windows_dlls "$builds"
version=$(project_version)
epoch=$(package_epoch)
fail() { echo "package-python: $*" >&2; exit 1; }
# The binding names its version itself, for source trees and the Windows zip
# as well as for the wheels.
grep -qx "__version__ = \"$version\"" bindings/python/mp3wave.py ||
  fail "bindings/python/mp3wave.py's __version__ is not the project's $version"

stage="$(mktemp -d /tmp/mp3wave-wheel.XXXXXX)"
trap 'rm -rf "$stage"' EXIT

# tree NAME: the folder of one wheel, with the package and the licence;
# prints its path.
tree() {
  local t="$stage/$1" info="$stage/$1/mp3wave-$version.dist-info"
  mkdir -p "$t/mp3wave" "$info/licenses"
  install -m 644 bindings/python/mp3wave.py "$t/mp3wave/__init__.py"
  install -m 644 LICENSE "$info/licenses/LICENSE"
  echo "$t"
}

# wheel_tag TREE PLATFORM-TAG: the wheel's WHEEL file, which names its tag.
wheel_tag() {
  printf 'Wheel-Version: 1.0\nGenerator: mp3wave (scripts/package-python.sh)\nRoot-Is-Purelib: false\nTag: py3-none-%s\n' \
    "$2" > "$1/mp3wave-$version.dist-info/WHEEL"
}

# license_file TREE FILE NAME: adds a licence text to the wheel.
license_file() { install -D -m 644 "$2" "$1/mp3wave-$version.dist-info/licenses/$3"; }

# metadata TREE: the wheel's METADATA, naming each of its licence files.
metadata() {
  local info="$1/mp3wave-$version.dist-info"
  {
    cat <<EOF
Metadata-Version: 2.1
Name: mp3wave
Version: $version
Summary: Converts MP3 files into PCM WAVE files: the mp3wave library, with its ctypes binding
License: MIT
Requires-Python: >=3.8
Classifier: Development Status :: 4 - Beta
Classifier: Intended Audience :: Developers
Classifier: License :: OSI Approved :: MIT License
Classifier: Operating System :: Microsoft :: Windows
Classifier: Operating System :: POSIX :: Linux
Classifier: Programming Language :: Python :: 3
Classifier: Programming Language :: Python :: 3 :: Only
Classifier: Topic :: Multimedia :: Sound/Audio :: Conversion
Classifier: Topic :: Software Development :: Libraries
Description-Content-Type: text/markdown
EOF
    (cd "$info/licenses" && find . -type f ! -path './libmpg123/source/*' -printf 'License-File: %P\n' | LC_ALL=C sort)
    echo
    cat packaging/python/README.md
  } > "$info/METADATA"
}

# ---- The Linux wheel --------------------------------------------------------------
# The libraries that every manylinux system has (the policy's list, less the
# X11, GL and GLib entries, which nothing here uses).
policy=" libc.so.6 libm.so.6 libdl.so.2 librt.so.1 libpthread.so.0 libgcc_s.so.1 libstdc++.so.6 ld-linux-x86-64.so.2 "
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

machine=$(uname -m)
[ "$machine" = x86_64 ] || fail "no Linux wheel for $machine"
linux=$(tree linux)
library=$(realpath "$builds/release/libmp3wave.so.0")
bundle="$linux/mp3wave"
install -m 755 "$library" "$bundle/libmp3wave.so.0"
patchelf --set-rpath '$ORIGIN' "$bundle/libmp3wave.so.0"
for name in $(needed "$library"); do
  [[ $policy == *" $name "* ]] && continue
  path=$(realpath -m "$(ldd "$library" | awk -v name="$name" '$1 == name {print $3}')")
  [ -f "$path" ] || fail "$name, which libmp3wave.so.0 needs, is not found"
  for dependency in $(needed "$path"); do
    [[ $policy == *" $dependency "* ]] || fail "$name needs $dependency, which is outside the policy's list"
  done
  renamed="${name%%.so*}-$(sha256sum "$path" | cut -c1-8).so${name#*.so}"  # libmpg123-1a2b3c4d.so.0
  install -m 755 "$path" "$bundle/$renamed"
  patchelf --set-soname "$renamed" "$bundle/$renamed"
  patchelf --replace-needed "$name" "$renamed" "$bundle/libmp3wave.so.0"
  # Its licence: the Debian package's copyright file and the licence texts it
  # refers to, with a note of what was taken from where.
  owner=$(dpkg -S "$path" | sed 's/: .*//')  # libmpg123-0:amd64
  deb=${owner%%:*}
  base=${name%%.so*}
  license_file "$linux" "/usr/share/doc/$deb/copyright" "$base/copyright"
  for text in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "/usr/share/doc/$deb/copyright" | sort -u); do
    license_file "$linux" "$text" "$base/$(basename "$text")"
  done
  # ...and its corresponding source, as the LGPL asks of what carries it:
  # Debian's source package of that version, the one the Windows cross-build
  # fetched and checked (no licence text, so no License-File names it).
  source_package=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$owner")
  [ "$source_package" = "mpg123 $mpg123_version" ] ||
    fail "$name comes from the source package $source_package, and only mpg123 $mpg123_version is at hand"
  dsc="mpg123_${mpg123_version#*:}.dsc"
  for file in "$dsc" $(dsc_files "$mpg123_source/$dsc"); do
    license_file "$linux" "$mpg123_source/$file" "$base/source/$file"
  done
  echo "$renamed is $name of Debian's package $deb $(dpkg-query -W -f='${Version}' "$owner")," \
    "with its file name and SONAME changed. Its source is that of the Debian source package" \
    "$source_package, whose files are in source/ beside this note." | fmt -w 78 > "$stage/NOTE"
  license_file "$linux" "$stage/NOTE" "$base/NOTE"
done
# The tag: the lowest manylinux policy that every symbol version the bundled
# libraries need fits, as auditwheel would give it.
read -r glibc decided < <(manylinux_glibc "$bundle"/*.so*) || fail "the libraries fit no manylinux tag"
echo "package-python: manylinux_${glibc/./_}_$machine, as ${decided:-no newer symbol version} needs" >&2
wheel_tag "$linux" "manylinux_${glibc/./_}_$machine"
for f in "$bundle"/*.so*; do
  for dependency in $(needed "$f"); do
    [[ $policy == *" $dependency "* ]] || [ -e "$bundle/$dependency" ] ||
      fail "$(basename "$f") needs $dependency, neither in the policy's list nor in the wheel"
  done
done
metadata "$linux"

# ---- The Windows wheels -----------------------------------------------------------
for arch in x86 x64; do
  tag=$([ $arch = x86 ] && echo win32 || echo win_amd64)
  windows=$(tree "$tag")
  wheel_tag "$windows" "$tag"
  install -m 644 "$builds/windows-$arch/mp3wave.dll" "$windows/mp3wave/mp3wave.dll"
  install -m 644 "$mpg123_windows/$arch/bin/libmpg123-0.dll" "$windows/mp3wave/libmpg123-0.dll"
  # The runtime linked into the DLL, as in the Windows zip.
  license_file "$windows" /usr/share/doc/gcc-mingw-w64-base/copyright gcc-runtime.txt
  license_file "$windows" /usr/share/common-licenses/GPL-3 GPL-3.txt
  license_file "$windows" /usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64.txt
  # libmpg123's: its source package's COPYING (the LGPL 2.1), and what it is.
  license_file "$windows" "$mpg123_windows/$arch/COPYING" libmpg123/COPYING
  { windows_libmpg123_note; echo; echo "Its complete source, and BUILD.txt on how it was built, are in source/ beside this note." | fmt -w 78; } \
    > "$stage/NOTE-$arch"
  license_file "$windows" "$stage/NOTE-$arch" libmpg123/NOTE
  # ...and its corresponding source, as the LGPL asks of what carries the DLL
  # (no licence text, so no License-File names it).
  for file in "$mpg123_source"/*; do license_file "$windows" "$file" "libmpg123/source/$(basename "$file")"; done
  metadata "$windows"
done

# ---- The wheels -------------------------------------------------------------------
# Debian's python3 and its wheel module, whatever python3 comes first on PATH.
mkdir -p "$dist"
rm -f "$dist"/mp3wave-*-py3-none-*.whl
for t in "$stage"/*/; do
  SOURCE_DATE_EPOCH=$epoch /usr/bin/python3 -m wheel pack "$t" -d "$dist" >/dev/null
done
ls "$dist"/mp3wave-"$version"-py3-none-*.whl
