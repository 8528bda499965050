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
  for arch in x86 x64; do
    cmake --preset "windows-$arch" -B "$1/windows-$arch" >/dev/null
    cmake --build "$1/windows-$arch" --target mp3wave -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  done
}
