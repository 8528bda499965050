#!/usr/bin/env bash
# Tests the Python wheels made by scripts/package-python.sh. Every wheel: its
# file list, its tag, and its RECORD (each file's hash and size). The Linux
# wheel: its manylinux tag is the lowest that the symbol versions its
# libraries need fit (glibc's; libstdc++'s and libgcc_s's by auditwheel's
# policies), they need no library outside the manylinux policy's list but what
# it bundles; installed into a fresh venv with pip --no-index and imported from
# another folder, it converts through both engines (the C API's bytes), raises
# 439 for a text file, maps its own libmpg123 and has the project's version
# (tests/packaging/wheel_test.py),
# ldd finds its bundled libmpg123, which comes with Debian's source package
# of it (checked against the .dsc's checksums), and pip uninstalls it leaving
# no file. The
# Windows wheels: the Windows build's DLL of their bitness, and beside it the
# cross-built libmpg123-0.dll with its licence, a note naming its source
# package's version, and its corresponding source (checked against the .dsc's
# checksums). A second packaging gives the same bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/lib/packages.sh
source scripts/lib/project.sh
source scripts/lib/manylinux.sh
install_missing python3 python3-venv python3-pip python3-wheel binutils gcc unzip >&2

scripts/package-python.sh >/dev/null
windows_libmpg123   # the cross-built libmpg123 that the Windows wheels carry (cached)
version=$(project_version)
dist=build/dist
tmp="$(mktemp -d /tmp/mp3wave-wheel-test.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
source scripts/lib/checks.sh
# Debian's python3 (python3-venv, python3-wheel), whatever python3 comes first on PATH.
python=/usr/bin/python3

# The Linux wheel's tag, from its name: checked against its libraries below.
linux_wheels=("$dist/mp3wave-$version-py3-none-manylinux_"*_x86_64.whl)
((${#linux_wheels[@]} == 1)) || fail "not one Linux wheel: ${linux_wheels[*]}"
linux=${linux_wheels[0]}
linux_tag=${linux#"$dist/mp3wave-$version-py3-none-"} linux_tag=${linux_tag%.whl}
glibc=${linux_tag#manylinux_} glibc=${glibc%_x86_64} glibc=${glibc/_/.}
info="mp3wave-$version.dist-info"
for tag in "$linux_tag" win32 win_amd64; do
  wheel="$dist/mp3wave-$version-py3-none-$tag.whl"
  echo "== $(basename "$wheel")"
  [ -f "$wheel" ] || { fail "no $wheel"; continue; }
  # wheel unpack reads every file against its RECORD line, and fails on a
  # file that has none.
  "$python" -m wheel unpack -d "$tmp/$tag" "$wheel" >/dev/null || fail "$tag: RECORD does not match the files"
  tree="$tmp/$tag/mp3wave-$version"
  if [ "$tag" = win32 ] || [ "$tag" = win_amd64 ]; then
    native=(mp3wave/libmpg123-0.dll mp3wave/mp3wave.dll)
    licenses=(GPL-3.txt LICENSE gcc-runtime.txt libmpg123/COPYING libmpg123/NOTE mingw-w64.txt)
    # libmpg123's corresponding source, beside its licence but no License-File.
    source=(BUILD.txt libmpg123-windows-track-max-frames.patch "mpg123_$mpg123_version.debian.tar.xz"
            "mpg123_$mpg123_version.dsc" "mpg123_${mpg123_version%-*}.orig.tar.bz2")
    source=("${source[@]/#/libmpg123/source/}")
  else
    native=(mp3wave/libmp3wave.so.0 mp3wave/libmpg123-HASH.so.0)
    licenses=(LICENSE libmpg123/LGPL-2.1 libmpg123/NOTE libmpg123/copyright)
    # Debian's source package of the libmpg123 it carries.
    source=("mpg123_$mpg123_version.debian.tar.xz" "mpg123_$mpg123_version.dsc" "mpg123_${mpg123_version%-*}.orig.tar.bz2")
    source=("${source[@]/#/libmpg123/source/}")
  fi
  same "$tag: the wheel's files" \
    "$(printf '%s\n' mp3wave/__init__.py "${native[@]}" "$info"/{METADATA,RECORD,WHEEL} "${licenses[@]/#/$info/licenses/}" "${source[@]/#/$info/licenses/}" |
       LC_ALL=C sort)" \
    "$(unzip -Z1 "$wheel" | sed 's|^mp3wave/libmpg123-[0-9a-f]\{8\}\.so\.0$|mp3wave/libmpg123-HASH.so.0|' | LC_ALL=C sort)"
  same "$tag: WHEEL" "Wheel-Version: 1.0
Root-Is-Purelib: false
Tag: py3-none-$tag" "$(grep -v '^Generator:' "$tree/$info/WHEEL")"
  same "$tag: METADATA" "Metadata-Version: 2.1
Name: mp3wave
Version: $version
License: MIT
Requires-Python: >=3.8
Classifier: License :: OSI Approved :: MIT License
$(printf 'License-File: %s\n' "${licenses[@]}")" \
    "$(grep -E '^(Metadata-Version|Name|Version|License|Requires-Python|License-File|Classifier: License ::)' "$tree/$info/METADATA")"
  cmp -s bindings/python/mp3wave.py "$tree/mp3wave/__init__.py" || fail "$tag: mp3wave/__init__.py is not bindings/python/mp3wave.py"
done

echo "== the Windows wheels' DLLs"
machine() { # machine DLL: the PE header's machine field (014c x86, 8664 x64)
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
for pair in win32:x86:014c win_amd64:x64:8664; do
  IFS=: read -r tag arch code <<<"$pair"
  tree="$tmp/$tag/mp3wave-$version"
  dll="$tree/mp3wave/mp3wave.dll"
  [ -f "$dll" ] || continue
  cmp -s "$dll" "build/windows-$arch/mp3wave.dll" || fail "$tag: mp3wave.dll is not the $arch build's"
  same "$tag: mp3wave.dll's machine" "$code" "$(machine "$dll")"
  decoder="$tree/mp3wave/libmpg123-0.dll" licenses="$tree/$info/licenses/libmpg123"
  [ -f "$decoder" ] || continue
  cmp -s "$decoder" "$mpg123_windows/$arch/bin/libmpg123-0.dll" || fail "$tag: libmpg123-0.dll is not the $arch cross-build's"
  same "$tag: libmpg123-0.dll's machine" "$code" "$(machine "$decoder")"
  cmp -s "$licenses/COPYING" "$mpg123_windows/$arch/COPYING" || fail "$tag: libmpg123/COPYING is not libmpg123's"
  grep -q "Version 2.1, February 1999" "$licenses/COPYING" || fail "$tag: libmpg123/COPYING holds no LGPL 2.1"
  tr '\n' ' ' <"$licenses/NOTE" | grep -qF "source package mpg123 $mpg123_version " ||
    fail "$tag: libmpg123/NOTE does not name the source package mpg123 $mpg123_version"
  libmpg123_source "$licenses/source" "$tag: libmpg123/source"
  tr '\n' ' ' <"$licenses/NOTE" | grep -qF "source/ beside this note" ||
    fail "$tag: libmpg123/NOTE does not say where the source is"
done

echo "== the Linux wheel's libraries"
licenses="$tmp/$linux_tag/mp3wave-$version/$info/licenses/libmpg123"
libmpg123_source "$licenses/source" "$linux_tag: libmpg123/source" debian
tr '\n' ' ' <"$licenses/NOTE" | grep -qF "source package mpg123 $mpg123_version, whose files are in source/ beside this note" ||
  fail "$linux_tag: libmpg123/NOTE does not name its source package and where it is"
bundle="$tmp/$linux_tag/mp3wave-$version/mp3wave"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
policy=" libc.so.6 libm.so.6 libdl.so.2 librt.so.1 libpthread.so.0 libgcc_s.so.1 libstdc++.so.6 ld-linux-x86-64.so.2 "
for f in "$bundle"/*.so*; do
  for dependency in $(needed "$f"); do
    [[ $policy == *" $dependency "* ]] || [ -e "$bundle/$dependency" ] || fail "$(basename "$f") needs $dependency"
  done
done
same "libmp3wave.so.0's RUNPATH" '$ORIGIN' "$(readelf -d "$bundle/libmp3wave.so.0" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')"
# fits GLIBC: whether every symbol version that the libraries need is there on
# a manylinux_GLIBC system: glibc's up to GLIBC, libstdc++'s and libgcc_s's up
# to those of the newest policy line at or below GLIBC.
needs=$(manylinux_needs "$bundle"/*.so*)
fits() {
  local allowed need version
  allowed=$(awk 'NF { print $1 }' <<<"$manylinux_policies" |
            while read -r at; do newer_or_same "$1" "$at" && echo "$at"; done | tail -n 1)
  [ -n "$allowed" ] || return 1
  read -r -a row < <(awk -v at="$allowed" '$1 == at' <<<"$manylinux_policies")
  for need in $needs; do
    version=${need#*_}
    case $need in
      GLIBC_[0-9]*) newer_or_same "$1" "$version" || return 1 ;;
      GLIBCXX_[0-9]*) newer_or_same "${row[1]}" "$version" || return 1 ;;
      CXXABI_[0-9]*) newer_or_same "${row[2]}" "$version" || return 1 ;;
      GCC_[0-9]*) newer_or_same "${row[3]}" "$version" || return 1 ;;
    esac
  done
}
newest() { grep "^$1_[0-9]" <<<"$needs" | sed "s/^$1_//" | sort -V | tail -n 1; }
echo "   needed: glibc $(newest GLIBC), libstdc++ $(newest GLIBCXX) and $(newest CXXABI), libgcc_s $(newest GCC); tag: $linux_tag"
fits "$glibc" || fail "$linux_tag: its libraries need more than manylinux_${glibc/./_} has"
lower="${glibc%.*}.$((${glibc#*.} - 1))"
! fits "$lower" || fail "$linux_tag: its libraries fit manylinux_${lower/./_} already"

echo "== installed into a fresh venv"
data="$tmp/data"
mkdir -p "$data" "$tmp/bin" "$tmp/elsewhere ü" "$tmp/work"
reference_data "$data" "$tmp/bin/reference"
"$python" -m venv "$tmp/venv"
venv_files() { (cd "$tmp/venv" && find . | LC_ALL=C sort); }
before=$(venv_files)
"$tmp/venv/bin/pip" install -q --no-index --no-cache-dir --disable-pip-version-check "$linux" ||
  fail "pip cannot install the Linux wheel"
# -I: neither PYTHONPATH nor the script's folder nor the user's site; run
# from another folder, with no library path of the build's.
(cd "$tmp/elsewhere ü" && env -u LD_LIBRARY_PATH "$tmp/venv/bin/python" -I "$root/tests/packaging/wheel_test.py" \
  "$data" "$tmp/work" "$version") || fail "the installed wheel"
site=$("$tmp/venv/bin/python" -I -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
resolved=$(env -u LD_LIBRARY_PATH ldd "$site/mp3wave/libmp3wave.so.0" | awk '$1 ~ /^libmpg123/ {print $3}')
echo "   ldd: libmpg123 => $resolved"
[[ $resolved == "$site"/mp3wave/libmpg123-*.so.0 ]] || fail "ldd finds libmpg123 at '$resolved', not in the package"
"$tmp/venv/bin/pip" uninstall -q -y --disable-pip-version-check mp3wave || fail "pip cannot uninstall mp3wave"
same "the venv after pip uninstall" "$before" "$(venv_files)"

echo "== a second packaging"
scripts/package-python.sh --dist "$tmp/again" >/dev/null
for wheel in "$dist"/mp3wave-"$version"-py3-none-*.whl; do
  cmp "$wheel" "$tmp/again/$(basename "$wheel")" || fail "two packagings of $(basename "$wheel") differ"
done

if ((failures)); then echo "Python package: $failures failed checks" >&2; exit 1; fi
echo "Python package: passed"
