# Checks that the package tests share. Sourced, not run:
#   source scripts/lib/checks.sh
# fail WHAT counts a failed check and names it; same WHAT EXPECTED ACTUAL fails
# WHAT and shows the difference when the two texts differ. Each test ends with
# the count in $failures.

failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
same() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
  fi
}

# reference_data DIR BIN: the fixture and a text file in DIR, and the C API's
# output for the fixture through each engine (DIR/codec.wav, DIR/media.wav),
# from the reference host built as BIN against build/release.
reference_data() {
  local data=$1 bin=$2 engine
  cp tests/data/cbr128_tagged.mp3 "$data/fixture.mp3"
  echo "These are notes, not MPEG audio." > "$data/notes.txt"
  cc -Wall -Wextra -Werror -Iinclude tests/bindings/reference.c -Lbuild/release -lmp3wave -o "$bin"
  for engine in codec media; do
    LD_LIBRARY_PATH=build/release "$bin" convert "$engine" "$data/fixture.mp3" "$data/$engine.wav" >/dev/null
  done
}

# libmpg123_source DIR WHAT [debian]: DIR (a package's copy of libmpg123's
# source, WHAT in messages) holds the source package that the cross-build
# fetched and checked, its .dsc and every file it names but the .asc that
# Debian's mirror lacks, each with the .dsc's size and SHA256, with our patch
# and BUILD.txt beside them and nothing else (after windows_libmpg123); with
# "debian", for Debian's own build of it, the source package alone.
libmpg123_source() {
  local dir=$1 what=$2 dsc="mpg123_${mpg123_version#*:}.dsc" size sum name ours=(BUILD.txt libmpg123-windows-track-max-frames.patch)
  [ "${3:-}" != debian ] || ours=()
  [ -f "$dir/$dsc" ] || { fail "$what has no $dsc"; return; }
  cmp -s "$dir/$dsc" "$mpg123_windows/source/$mpg123_version/$dsc" || fail "$what/$dsc is not the one fetched and checked"
  local named
  named=$(dsc_files "$dir/$dsc")
  same "$what's files" "$(printf '%s\n' "${ours[@]}" "$dsc" $named | LC_ALL=C sort)" \
    "$(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
  while read -r sum size name; do
    [[ $name == *.asc ]] && continue
    [ -f "$dir/$name" ] || continue
    [ "$(stat -c %s "$dir/$name")" = "$size" ] && [ "$(sha256sum <"$dir/$name" | cut -d' ' -f1)" = "$sum" ] ||
      fail "$what/$name does not match the checksum in $dsc"
  done < <(awk '/^[^ ]/ { f = ($1 == "Checksums-Sha256:") } f && NF == 3' "$dir/$dsc")
  ((${#ours[@]})) || return 0
  cmp -s "$dir/libmpg123-windows-track-max-frames.patch" "$mpg123_source/libmpg123-windows-track-max-frames.patch" ||
    fail "$what's patch is not the cross-build's"
  grep -qF -- "--with-cpu=x86_dither" "$dir/BUILD.txt" && grep -qF -- "--with-cpu=x86-64" "$dir/BUILD.txt" ||
    fail "$what/BUILD.txt does not give both architectures' configure options"
}
