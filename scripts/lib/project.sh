# Facts about the project and the builds that the package scripts share.
# Sourced, not run, from the top of the tree:
#   source scripts/lib/project.sh

# project_version: the project's one version, from project() in CMakeLists.txt.
project_version() {
  sed -n 's/^project(mp3wave VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt
}

# package_epoch: the time that the packages' files carry, so that the same
# sources give the same bytes: SOURCE_DATE_EPOCH, else the last commit's time.
package_epoch() {
  echo "${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}"
}

# package_folders [--build DIR] [--dist DIR]: sets $builds, the folder of the
# presets' builds (default build), and $dist, where packages go (default
# build/dist), from a package script's options.
package_folders() {
  builds="$PWD/build" dist="$PWD/build/dist"
  while (($#)); do
    case $1 in
      --build) builds="$(realpath -m "$2")"; shift 2 ;;
      --dist) dist="$(realpath -m "$2")"; shift 2 ;;
      *) echo "usage: $0 [--build DIR] [--dist DIR]" >&2; exit 2 ;;
    esac
  done
}

# build_linux_library BUILDS: libmp3wave.so of the release preset in
# BUILDS/release (a no-op where it is built).
build_linux_library() {
  cmake --preset release -B "$1/release" >/dev/null
  cmake --build "$1/release" --target mp3wave -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}

# build_windows_dlls BUILDS: mp3wave.dll for x86 and x64 in BUILDS/windows-x86
# and BUILDS/windows-x64 (a no-op where they are built), over the libmpg123
# that windows_libmpg123 gives (whose variables it sets).
build_windows_dlls() {
  local arch
  # The libmpg123 whose headers the DLL's decoder compiles with (cached).
  windows_libmpg123
  for arch in x86 x64; do
    cmake --preset "windows-$arch" -B "$1/windows-$arch" >/dev/null
    cmake --build "$1/windows-$arch" --target mp3wave -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  done
}

# windows_libmpg123: libmpg123-0.dll for x86 and x64, cross-built from
# Debian's source package by scripts/build-libmpg123-windows.sh (a no-op where
# it is built). Sets $mpg123_windows, the folder holding x86/ and x64/ (each
# with bin/libmpg123-0.dll, COPYING, VERSION), $mpg123_version, the source
# package's version, and $mpg123_source, the folder of the DLLs' corresponding
# source (the source package's .dsc and tarballs, our patch, BUILD.txt), which
# every package that carries a DLL carries too.
windows_libmpg123() {
  scripts/build-libmpg123-windows.sh x86 x64 >/dev/null
  mpg123_windows="$PWD/build/libmpg123-windows"
  mpg123_version=$(cat "$mpg123_windows/x64/VERSION")
  mpg123_source=$(realpath "$mpg123_windows/source-package")
  if [ "$(cat "$mpg123_windows/x86/VERSION")" != "$mpg123_version" ] ||
     ! cmp -s "$mpg123_windows/x86/COPYING" "$mpg123_windows/x64/COPYING"; then
    echo "libmpg123 for x86 and x64 come from different sources" >&2
    return 1
  fi
}

# dsc_files DSC: the files a source package's .dsc names, less the .asc that
# Debian's mirror lacks.
dsc_files() { awk '/^[^ ]/ { f = ($1 == "Checksums-Sha256:") } f && NF == 3 && $3 !~ /\.asc$/ { print $3 }' "$1"; }

# windows_libmpg123_note: a few lines on the packages' libmpg123-0.dll, for a
# package's notes (after windows_libmpg123).
windows_libmpg123_note() {
  fmt -w 78 <<EOF
libmpg123-0.dll is libmpg123, the MPEG audio decoder of the mpg123 project,
free software under the GNU Lesser General Public License version 2.1 (its
COPYING). It was cross-built with mingw-w64 from Debian's source package
mpg123 $mpg123_version (the version that mp3wave's Linux build links) with one
line changed: src/libmpg123/parse.c bounds the frame count of a Xing header as
64-bit Linux builds do, since Windows's 32-bit long would count a stream of
more than 6.7 hours as endless. mp3wave.dll loads it from its own folder, never
through the search path, and its codec-manager converter then decodes with it
through a codec driver of the DLL's own. It may be replaced by another build of
libmpg123 with the same name and bitness (one without the changed line trims
nothing of a stream longer than 6.7 hours). Without it, or where it lacks a
function that mp3wave.dll uses, mp3wave.dll decodes with the system's codecs.
EOF
}
