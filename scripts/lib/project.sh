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
# and BUILDS/windows-x64 (a no-op where they are built).
build_windows_dlls() {
  local arch
  # The libmpg123 whose headers the DLL's decoder compiles with (cached).
  scripts/build-libmpg123-windows.sh x86 x64 >/dev/null
  for arch in x86 x64; do
    cmake --preset "windows-$arch" -B "$1/windows-$arch" >/dev/null
    cmake --build "$1/windows-$arch" --target mp3wave -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  done
}
