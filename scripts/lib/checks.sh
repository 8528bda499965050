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
