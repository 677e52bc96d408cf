#!/usr/bin/env bash
# The main job: installs what is missing, builds everything for Linux into build/linux (the
# library, the revaduzor tool in build/linux/bin, the daemon beside it, ready for cpack), and
# shows them at work on a fresh embedded store: store a file, list its folder, fetch it back
# and compare, rename it, list again. Each command is printed as a user would type it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux

PATH="$PWD/build/linux/bin:$PATH"
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cd "$demo"

show() {
  printf '\n$ %s\n' "$*"
  "$@"
}

echo
echo "A fresh embedded store in $demo/store, used through the in-process route:"
printf '\n$ export WYCMDSVC_STORE=%s\n' "$demo/store"
export WYCMDSVC_STORE="$demo/store"
# Only this demonstration's store and defaults; a settings file beside the library stays out
# (set empty, the variable names no file).
export WYCMDSVC_SETTINGS=

printf 'Quarterly report\nline two\n' >report.txt
show revaduzor make-folder /docs
show revaduzor put report.txt /docs/report.txt
show revaduzor list /docs
show revaduzor get /docs/report.txt fetched.txt
show cmp report.txt fetched.txt
echo "(the fetched file matches the stored one byte for byte)"
show revaduzor rename /docs/report.txt summary.txt
show revaduzor list /docs
show revaduzor list /docs --json
echo
echo "Done: stored, listed, fetched, compared and renamed through the reVaduzor library."
