#!/bin/sh
# Usage: check-zip.sh <build dir> <host source> <c++ compiler> <emulator>
# Makes the Windows zip with cpack, unpacks it, builds a host against it with the mingw-w64
# compiler through pkg-config, and runs the host and the packaged tool under the emulator.
set -eu
build=$1 source=$2 compiler=$3 emulator=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/*.zip)
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
root=$(ls -d "$scratch"/unpacked/*/)
for file in bin/revaduzor.exe bin/reVaduzor.dll bin/WYCmdSvc.dll bin/KULog.dll bin/kuUtil.dll \
            bin/libstdc++-6.dll lib/libreVaduzor.dll.a include/reVaduzor/reVaduzor.h \
            lib/pkgconfig/reVaduzor.pc; do
  test -e "$root/$file" || { echo "the zip lacks $file"; exit 1; }
done

export PKG_CONFIG_LIBDIR="$root/lib/pkgconfig"
# The host goes beside the DLLs, where the Windows loader looks first.
# shellcheck disable=SC2046
"$compiler" -o "$root/bin/package-host.exe" "$source/main.cpp" \
  $(pkg-config --cflags --libs reVaduzor)
cd "$scratch"
: >none.conf  # no settings: an empty file, since one that WYCMDSVC_SETTINGS names must exist
WYCMDSVC_STORE=store WYCMDSVC_SETTINGS=none.conf "$emulator" "$root/bin/package-host.exe"
WYCMDSVC_SETTINGS=none.conf "$emulator" "$root/bin/revaduzor.exe" get /hello.txt --store store \
  --app-id package-host --user-id user-1 --quiet >fetched.txt
grep -q "stored through an installed package" fetched.txt
