#!/usr/bin/env bash
# Tests the Debian packages: builds them (scripts/package-debian.sh), runs
# lintian over them, unpacks them into a throwaway root (dpkg -x) and there
# builds and runs the example host with pkg-config and with CMake, runs the
# packaged command, and checks its manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
install_missing lintian groff-base python3 cmake make pkg-config build-essential

scripts/package-debian.sh
dist=build/dist
echo "== lintian"
lint=0
report=$(lintian --info --fail-on error,warning "$dist"/mp3wave_*.changes 2>&1) || lint=$?
grep -v '^running with root privileges' <<<"$report" || true
((lint == 0)) || { echo "lintian reports errors or warnings (exit $lint)" >&2; exit 1; }

fail() {
  echo "package test: $*" >&2
  exit 1
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
version=$(dpkg-parsechangelog -S Version)
filever=${version#*:}  # file names carry no epoch
upstream=${filever%-*}

# What each package holds, and that none has maintainer scripts or conffiles
# of its own (only the ldconfig trigger): purging leaves nothing behind.
expect_files() {
  local deb=$1 file
  shift
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -qx "./$file" <<<"$listing" || fail "$(basename "$deb") lacks $file"
  done
  local control
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vxE '\./|\./(control|md5sums|shlibs|symbols|triggers)' || true)
  [ -z "$control" ] || fail "$(basename "$deb") has control files $control"
}
expect_files "$dist/libmp3wave0_${filever}_"*.deb "$libdir/libmp3wave.so.0" "$libdir/libmp3wave.so.$upstream"
expect_files "$dist/libmp3wave-dev_${filever}_"*.deb usr/include/mp3wave.h "$libdir/libmp3wave.so" \
  "$libdir/pkgconfig/mp3wave.pc" "$libdir/cmake/mp3wave/mp3wave-config.cmake" \
  "$libdir/cmake/mp3wave/mp3wave-config-version.cmake" usr/share/doc/libmp3wave-dev/examples/host.c
expect_files "$dist/mp3wave_${filever}_"*.deb usr/bin/mp3wave usr/share/man/man1/mp3wave.1.gz

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "$dist"/libmp3wave0_*.deb "$dist"/libmp3wave-dev_*.deb "$dist"/mp3wave_*.deb; do
  dpkg -x "$deb" "$root"
done

# The autopkgtests, pointed at the throwaway root instead of /usr (man finds
# the page through PATH).
echo "== autopkgtests against the unpacked packages"
export PATH=$root/usr/bin:$PATH
export PKG_CONFIG_PATH=$root/$libdir/pkgconfig
export CMAKE_PREFIX_PATH=$root/usr
export LD_LIBRARY_PATH=$root/$libdir
includedir=$(realpath "$(pkg-config --variable=includedir mp3wave)")
[ "$includedir" = "$(realpath "$root/usr/include")" ] ||
  fail "pkg-config finds mp3wave.h in $includedir, not in the unpacked root"
[ "$(command -v mp3wave)" = "$root/usr/bin/mp3wave" ] || fail "mp3wave is not the unpacked command"
[ "$(man -w mp3wave)" = "$root/usr/share/man/man1/mp3wave.1.gz" ] || fail "man finds $(man -w mp3wave)"
for test in $(sed -n 's/^Tests: *//p' debian/tests/control); do
  echo "-- $test"
  mkdir "$root/$test"
  AUTOPKGTEST_TMP=$root/$test "debian/tests/$test"
done

echo "== versions and the manual page"
# One version everywhere: the package (and so the command, checked by the
# autopkgtest), pkg-config, the CMake package.
[ "$(pkg-config --modversion mp3wave)" = "$upstream" ] || fail "pkg-config: $(pkg-config --modversion mp3wave)"
grep -q "PACKAGE_VERSION \"$upstream\"" "$root/$libdir/cmake/mp3wave/mp3wave-config-version.cmake" ||
  fail "the CMake package's version file is not $upstream"
python3 tests/packaging/manual_page_test.py "$root/usr/bin/mp3wave" "$root/usr/share/man/man1/mp3wave.1.gz"
echo "Debian packages of mp3wave $version: built, lintian clean, autopkgtests passed"
