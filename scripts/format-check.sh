#!/usr/bin/env bash
# Checks that the project's C and C++ files are formatted as .clang-format
# says, with Debian's clang-format (installed when missing). Changes nothing;
# prints each file that would change and exits non-zero when there is one.
#   scripts/format-check.sh [FILE...]    default: every C/C++ file git knows
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
install_missing clang-format >&2

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  printf '%s\n' "${unformatted[@]}"
  echo "format: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format (clang-format -i FILE formats one)" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says" >&2
