#!/usr/bin/env bash
# Builds libmpg123-0.dll for Windows (x86 and x64, mingw-w64) from Debian's
# source package of libmpg123, the version that the Linux build links
# (libmpg123-dev as installed). The source comes through apt-get source with a
# private apt configuration under build/ (its own sources list, state and
# cache; the machine's configuration is not read and nothing needs root), and
# is checked down from the archive's signature: InRelease against the
# machine's Debian archive keyring, Sources against InRelease, the .dsc and
# tarballs against Sources, the tarballs against the .dsc.
#
# Each architecture installs into
#   build/libmpg123-windows/<version>-<recipe>/<arch>/
#     bin/libmpg123-0.dll  include/mpg123.h  lib/libmpg123.dll.a
# where <recipe> is a hash of the configure options, the flags and the
# compiler, and build/libmpg123-windows/<arch> links to the newest one. A run
# whose result is there already does nothing. build/libmpg123-windows/
# source-package is the DLLs' corresponding source, for the packages (see
# export_source). Prints the path of each DLL.
#   scripts/build-libmpg123-windows.sh            both architectures
#   scripts/build-libmpg123-windows.sh x64        only those named (x86, x64)
# MPG123_JOBS sets make's jobs (default: the CPUs this process may use, at
# most 6).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if (($#)); then archs=("$@"); else archs=(x86 x64); fi
for arch in "${archs[@]}"; do
  case $arch in x86 | x64) ;; *) echo "usage: $0 [x86] [x64]" >&2; exit 2 ;; esac
done
started=$SECONDS
phase() { echo "== libmpg123 for Windows: $1 (at $((SECONDS - started))s)" >&2; }

source "$root/scripts/lib/packages.sh"
install_missing dpkg-dev gpgv debian-archive-keyring apt bzip2 xz-utils make \
                gcc-mingw-w64-i686 gcc-mingw-w64-x86-64
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

version="$(dpkg-query -W -f='${Version}' libmpg123-dev)"
upstream="${version%-*}"
upstream="${upstream#*:}"

# The decoder's build options, as debian/rules has them where they matter to
# the decoded bytes: the CPU's decoders and the library's defaults otherwise
# (integer output rounded, and so on).
# - x64 as Debian's amd64: every x86-64 decoder (AVX, x86-64 = SSE, generic),
#   chosen at run time by the CPU, so that on one machine it picks the Linux
#   build's decoder and gives its bytes.
# - x86 as Debian's i386 (x86_dither: every 32-bit decoder, chosen at run
#   time), with the C parts in SSE2 scalar arithmetic as amd64 computes them
#   rather than in the x87's longer registers: its SSE decoder then gives the
#   bytes of the x86-64 (SSE) decoder. No 32-bit decoder gives AVX's bytes,
#   and the generic one compiled for 32 bits differs from amd64's in a few
#   samples per file by 1. Needs an SSE2 CPU, as every Windows since 8 does.
#   libmpg123's configure adds -ffast-math, so gcc may regroup the sums of
#   the C code, which the N-to-M resampling runs on every decoder (its
#   synthesis and DCT are the generic C ones): gcc splits a sum into 4
#   parallel chains for x86-64 but into 2 for 32-bit targets, which rounds
#   the 16-term window sums differently and puts resampled samples 1 apart.
#   tree-reassoc-width=4 gives x86 the x86-64 grouping, and so its bytes.
configure_common=(--enable-static=no --enable-shared
                  --enable-modules=no --with-audio=dummy --with-default-audio=dummy --enable-network=no)
# Windows's long has 32 bits where amd64's has 64, and libmpg123 1.31 keeps
# positions in off_t and bounds the Xing tag's frame count by ULONG_MAX: with
# Windows's own sizes it counts a stream of more than 932,067 frames (6.7 hours
# at 44.1 kHz) as endless and then cuts nothing for gapless, and sample
# positions past 2^31 overflow. So off_t has 64 bits (the DLL exports the
# _64 names as well; include mpg123.h with _FILE_OFFSET_BITS=64), and the bound
# is amd64's.
cppflags_common="-D_FILE_OFFSET_BITS=64"
track_max_from='#define TRACK_MAX_FRAMES ULONG_MAX/4/1152'
track_max_to='#define TRACK_MAX_FRAMES ((off_t)(UINT64_C(0xFFFFFFFFFFFFFFFF)/4/1152))'
cflags_common="-O2"
# The same sources give the same bytes: no time stamp in the DLL and no build
# folder's path in it (-ffile-prefix-map, below); stripped by the linker (strip
# would stamp the time again), as Debian strips.
ldflags="-static-libgcc -Wl,-s,--no-insert-timestamp"
arch_options() { # ARCH: sets $cpu and $cflags for ARCH
  if [ "$1" = x86 ]; then
    cpu=x86_dither cflags="$cflags_common -msse2 -mfpmath=sse --param=tree-reassoc-width=4"
  else
    cpu=x86-64 cflags="$cflags_common"
  fi
}

recipe() { # ARCH: the hash of what decides the build of ARCH
  local cpu cflags
  arch_options "$1"
  printf '%s\n' "${configure_common[*]}" "$cpu" "$cflags" "$cppflags_common" "$ldflags" "$track_max_to" \
    "$("$(triple "$1")-gcc" --version | head -1)" | sha256sum | cut -c1-12
}
triple() { if [ "$1" = x86 ]; then echo i686-w64-mingw32; else echo x86_64-w64-mingw32; fi; }

base="$root/build/libmpg123-windows"
todo=()
for arch in "${archs[@]}"; do
  out="$base/$version-$(recipe "$arch")/$arch"
  if [ -f "$out/.complete" ]; then
    ln -sfn "$out" "$base/$arch"
  else
    todo+=("$arch")
  fi
done

# ---- The source package --------------------------------------------------------
fetch_source() { # sets $srcdir to the unpacked, checked source tree
  local dl="$base/source/$version"
  srcdir="$dl/mpg123-$upstream"
  [ -f "$dl/.checked" ] && [ -d "$srcdir" ] && return
  phase "fetch mpg123 $version"
  # The Debian mirror and suite that the machine has the version from.
  local mirror suite
  read -r mirror suite < <(apt-cache madison libmpg123-dev |
    awk -F' [|] ' -v v="$version" '$2 == v { split($3, a, " "); split(a[2], s, "/"); print a[1], s[1]; exit }')
  [ -n "$suite" ] || { echo "no mirror holds libmpg123-dev $version" >&2; exit 1; }

  local apt="$base/apt"
  rm -rf "$apt" "$dl"
  mkdir -p "$apt"/{etc/apt.conf.d,etc/preferences.d,etc/sources.list.d,etc/trusted.gpg.d,state/lists/partial,cache/archives/partial} "$dl"
  : >"$apt/state/status"
  echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$apt/etc/sources.list"
  cat >"$apt/apt.conf" <<EOF
Dir "/";
Dir::Etc "$apt/etc/";
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$apt/etc/apt.conf.d/";
Dir::Etc::sourcelist "$apt/etc/sources.list";
Dir::Etc::sourceparts "$apt/etc/sources.list.d/";
Dir::Etc::preferences "/dev/null";
Dir::Etc::preferencesparts "$apt/etc/preferences.d/";
Dir::Etc::trusted "/dev/null";
Dir::Etc::trustedparts "$apt/etc/trusted.gpg.d/";
Dir::State "$apt/state/";
Dir::State::lists "$apt/state/lists/";
Dir::State::status "$apt/state/status";
Dir::Cache "$apt/cache/";
Dir::Log "$apt/";
APT::Sandbox::User "$(id -un)";
Acquire::Languages "none";
Acquire::IndexTargets::deb-src::Sources::KeepCompressed "false";
EOF
  export APT_CONFIG="$apt/apt.conf"
  apt-get -qq update
  # The mirror lacks the upstream tarball's .asc that Sources names, so apt-get
  # fails for that one file; whether all the others came, and came whole, the
  # checks below find out.
  (cd "$dl" && apt-get -qq source --download-only "mpg123=$version" 2>&1 | grep -v '\.asc  404\|^E: Failed to fetch some archives' >&2) || true

  # The chain of checksums down from the signature.
  local lists="$apt/state/lists" prefix release sources
  prefix="$(echo "${mirror#*://}" | tr / _)_dists_${suite}"
  release="$dl/InRelease.verified"
  gpgv --keyring "$keyring" --output "$release" "$lists/${prefix}_InRelease" 2>/dev/null ||
    { echo "InRelease of $mirror $suite: bad signature" >&2; exit 1; }
  sources="$lists/${prefix}_main_source_Sources"
  check_sum "$sources" "$(sha256_of main/source/Sources <"$release")"
  local stanza
  stanza="$(awk -v v="$version" 'BEGIN { RS = ""; FS = "\n" }
    $1 == "Package: mpg123" && index($0 "\n", "\nVersion: " v "\n") { print; exit }' "$sources")"
  [ -n "$stanza" ] || { echo "Sources has no mpg123 $version" >&2; exit 1; }
  local dsc="mpg123_${version#*:}.dsc" file
  check_sum "$dl/$dsc" "$(sha256_of "$dsc" <<<"$stanza")"
  for file in $(files_of "$dl/$dsc" | grep -v '\.asc$'); do
    check_sum "$dl/$file" "$(sha256_of "$file" <<<"$stanza")"
    check_sum "$dl/$file" "$(sha256_of "$file" <"$dl/$dsc")"
  done
  # The .dsc's own signature is a developer's; its checksum in the signed
  # Sources stands for it.
  (cd "$dl" && dpkg-source --no-check -x "$dsc" >/dev/null)
  touch "$dl/.checked"
}
# sha256_of NAME < CONTROL: the SHA256 that a Checksums-Sha256 or SHA256 field
# gives NAME.
sha256_of() {
  awk -v n="$1" '/^[^ ]/ { in_sums = ($1 == "SHA256:" || $1 == "Checksums-Sha256:") }
    in_sums && $3 == n { print $1; exit }'
}
# files_of DSC: the files that a .dsc names.
files_of() { awk '/^[^ ]/ { f = ($1 == "Checksums-Sha256:") } f && NF == 3 { print $3 }' "$1"; }
check_sum() { # FILE SHA256
  if [ -z "$2" ] || [ "$(sha256sum <"$1" | cut -d' ' -f1)" != "$2" ]; then
    echo "checksum mismatch: $1" >&2
    exit 1
  fi
}

# ---- The corresponding source ------------------------------------------------
# What LGPL 2.1 asks to accompany the DLLs, for the packages to carry in one
# folder: the source package as fetched and checked (the .dsc and the files it
# names; the mirror has no .asc), our change to it as a patch of its own, and
# BUILD.txt with the recipe. Written once under
# source/<version>/corresponding-<hash>/ (made aside, then renamed into place);
# build/libmpg123-windows/source-package links to it. Same script, same bytes.
export_source() {
  fetch_source
  local dl="$base/source/$version" dsc="mpg123_${version#*:}.dsc" stage patch file arch cpu cflags dest
  stage="$(mktemp -d "$dl/.export.XXXXXX")"
  cp "$dl/$dsc" "$stage/"
  for file in $(files_of "$dl/$dsc" | grep -v '\.asc$'); do cp "$dl/$file" "$stage/"; done
  # The patch: parse.c before and after the change that the builds make.
  patch="libmpg123-windows-track-max-frames.patch"
  sed "s|^$track_max_from\$|$track_max_to|" "$srcdir/src/libmpg123/parse.c" >"$stage/parse.c"
  if diff -u --label a/src/libmpg123/parse.c --label b/src/libmpg123/parse.c \
       "$srcdir/src/libmpg123/parse.c" "$stage/parse.c" >"$stage/$patch"; then
    echo "parse.c has no TRACK_MAX_FRAMES line to change" >&2
    exit 1
  fi
  rm "$stage/parse.c"
  {
    cat <<EOF
How libmpg123-0.dll was built (x86 and x64)

The source is Debian's source package mpg123 $version: the files in this
folder, $dsc and the tarballs it names with their checksums
(Debian's mirror does not hold the .asc signature that it also names). Unpack
it, which applies Debian's patches, then apply ours:

  dpkg-source --no-check -x $dsc
  cd mpg123-$upstream
  patch -p1 < ../$patch

(Without dpkg-source: unpack the .orig tarball, then the .debian one inside
mpg123-$upstream, and apply each patch that debian/patches/series names, in
its order, with patch -p1, before ours.)

The patch bounds the frame count of a Xing header as 64-bit Linux builds do;
with Windows's 32-bit long a stream of more than 6.7 hours would count as
endless.

Then, in mpg123-$upstream, configure and build each architecture in a folder
of its own with mingw-w64 (gcc $("$(triple x64)-gcc" -dumpversion) here):
EOF
    for arch in x86 x64; do
      arch_options "$arch"
      cat <<EOF

  mkdir build-$arch && cd build-$arch
  ../configure --host=$(triple "$arch") --prefix="\$PWD/install" ${configure_common[*]} \\
    --with-cpu=$cpu CPPFLAGS="$cppflags_common" CFLAGS="$cflags" LDFLAGS="$ldflags"
  make && make install && cd ..
EOF
    done
    cat <<EOF

Each gives build-ARCH/install/bin/libmpg123-0.dll. (The packages' builds add
-ffile-prefix-map=<build folder>=. to CFLAGS, which keeps the build folder's
path out of the DLL.) A DLL built so, or any libmpg123 build of the same name
and bitness, may take the place of libmpg123-0.dll beside mp3wave.dll.
EOF
  } >"$stage/BUILD.txt"
  chmod 755 "$stage"
  chmod 644 "$stage"/*
  dest="$dl/corresponding-$(cat "$stage"/* | sha256sum | cut -c1-12)"
  # Another run may have put the same folder there first.
  [ -d "$dest" ] || mv -T "$stage" "$dest" 2>/dev/null || [ -d "$dest" ]
  rm -rf "$stage"
  ln -sfn "$dest" "$base/source-package"
  for file in "$dl"/corresponding-*; do [ "$file" = "$dest" ] || rm -rf "$file"; done
}

# ---- The builds ------------------------------------------------------------------
if ((${#todo[@]})); then
  fetch_source
  jobs=${MPG123_JOBS:-$(nproc)}
  ((jobs <= 6)) || jobs=6
  for arch in "${todo[@]}"; do
    out="$base/$version-$(recipe "$arch")/$arch"
    work="$base/work-$arch"
    phase "configure and build $arch"
    rm -rf "$work" "$out"
    mkdir -p "$work/build"
    cp -a "$srcdir" "$work/src"
    grep -qxF "$track_max_from" "$work/src/src/libmpg123/parse.c" ||
      { echo "parse.c has no TRACK_MAX_FRAMES line to change" >&2; exit 1; }
    sed -i "s|^$track_max_from\$|$track_max_to|" "$work/src/src/libmpg123/parse.c"
    arch_options "$arch"
    (
      cd "$work/build"
      if ! ../src/configure --host="$(triple "$arch")" --prefix="$out" \
             "${configure_common[@]}" --with-cpu="$cpu" CPPFLAGS="$cppflags_common" \
             CFLAGS="$cflags -ffile-prefix-map=$work=." LDFLAGS="$ldflags" >configure.log 2>&1; then
        tail -30 configure.log >&2
        exit 1
      fi
      if ! { make -j "$jobs" && make install; } >make.log 2>&1; then
        tail -30 make.log >&2
        exit 1
      fi
    )
    [ -f "$out/bin/libmpg123-0.dll" ] || { echo "no libmpg123-0.dll for $arch" >&2; exit 1; }
    cp "$srcdir/COPYING" "$out/COPYING"
    echo "$version" >"$out/VERSION"
    touch "$out/.complete"
    ln -sfn "$out" "$base/$arch"
    rm -rf "$work"
    # Builds of other versions or recipes go.
    for old in "$base"/*-*/"$arch"; do
      [ "$old" = "$out" ] || rm -rf "$old"
      rmdir --ignore-fail-on-non-empty "$(dirname "$old")"
    done
  done
  phase "done"
fi
export_source
for arch in "${archs[@]}"; do echo "$base/$arch/bin/libmpg123-0.dll"; done
