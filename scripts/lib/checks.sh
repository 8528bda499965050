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
