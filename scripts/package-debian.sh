#!/usr/bin/env bash
# Builds the Debian packages (libmp3wave0, libmp3wave-dev, mp3wave) and the
# source package out of a clean copy of the tree, and puts them with their
# .changes file into build/dist/ (in place of those of an earlier build;
# nothing else there is touched). Installs the build dependencies that are
# missing. DEB_BUILD_OPTIONS, when set, replaces the defaults below.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
install_missing build-essential dpkg-dev fakeroot
install_build_deps "$PWD"

version=$(dpkg-parsechangelog -S Version)
work=build/debian
src=$work/mp3wave-$version
rm -rf "$work"
mkdir -p "$src" build/dist
# The files of an earlier build of these packages; build/dist holds other
# packages too (the Windows zip, the wheels, the NuGet package).
for name in $(sed -n 's/^\(Source\|Package\): *//p' debian/control); do
  rm -f build/dist/"${name}"_*
done

# The clean copy: the files git knows or would add (no build output), as they
# are now in the working tree; outside git, the tree without build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done | tar -c --null --verbatim-files-from -T - -f - | tar -x -C "$src"
else
  tar -c --exclude=./build --exclude=./.git -f - . | tar -x -C "$src"
fi

# nocheck: the package build runs no tests (scripts/test.sh does);
# noddebs: no debug symbol packages.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-"nocheck noddebs parallel=$(nproc 2>/dev/null || echo 2)"}
echo "building the Debian packages of mp3wave $version ($DEB_BUILD_OPTIONS)"
(cd "$src" && dpkg-buildpackage -us -uc >../build.log 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  echo "package build failed; the whole log is $work/build.log" >&2
  exit 1
}
find "$work" -maxdepth 1 -type f ! -name build.log -exec mv -t build/dist {} +
rm -rf "$work"
ls build/dist
