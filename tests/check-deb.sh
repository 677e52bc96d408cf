#!/bin/sh
# Usage: check-deb.sh <build dir> <host source>
# Makes the .deb with cpack, unpacks it into a scratch root, builds a host against it through
# pkg-config and runs the host and the packaged tool on a scratch store.
set -eu
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/revaduzor usr/bin/revaduzor-storaged usr/lib/libreVaduzor.so usr/lib/libWYCmdSvc.so \
            usr/include/reVaduzor/reVaduzor.h usr/lib/pkgconfig/reVaduzor.pc \
            usr/lib/cmake/reVaduzor/reVaduzorConfig.cmake usr/share/man/man1/revaduzor.1.gz \
            usr/share/bash-completion/completions/revaduzor usr/share/zsh/vendor-completions/_revaduzor \
            usr/share/fish/vendor_completions.d/revaduzor.fish usr/share/man/man8/revaduzor-storaged.8.gz \
            usr/share/doc/revaduzor/copyright; do
  test -e "$scratch/root/$file" || { echo "the package lacks $file"; exit 1; }
done
# The daemon comes with a unit that runs it as its own user, and starts from the package.
grep -q "^User=revaduzor-storaged$" "$scratch/root/usr/lib/systemd/system/revaduzor-storaged.service"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$scratch/secret"
"$scratch/root/usr/bin/revaduzor-storaged" --root "$scratch/served" --secret-file "$scratch/secret" \
  --port 0 --port-file "$scratch/port" </dev/null >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
kill -TERM "$daemon"
wait "$daemon" || true
test -s "$scratch/port" || { echo "the packaged daemon did not start"; exit 1; }
dpkg-deb -I "$deb" postinst | grep -q "deb-systemd-helper enable revaduzor-storaged.service"
# It cleans up after itself on purge, rebuilds the loader cache by trigger, and ships stripped
# binaries.
dpkg-deb -I "$deb" postrm | grep -q "deluser --system"
dpkg-deb -I "$deb" triggers | grep -qx "activate-noawait ldconfig"
for binary in usr/bin/revaduzor usr/bin/revaduzor-storaged usr/lib/libreVaduzor.so; do
  if readelf -S "$scratch/root/$binary" | grep -q ' \.symtab'; then
    echo "the package's $binary is not stripped"; exit 1
  fi
done

# The manual page and the completion know every subcommand, the latest ones included.
zcat "$scratch/root/usr/share/man/man1/revaduzor.1.gz" | grep -q '^\.SS sync$'
zcat "$scratch/root/usr/share/man/man1/revaduzor.1.gz" | grep -q -- '\\-\\-version'
completed=$(bash -c '. "$1"; COMP_WORDS=(revaduzor sy); COMP_CWORD=1; _revaduzor; echo "${COMPREPLY[*]}";
                     COMP_WORDS=(revaduzor put --rec); COMP_CWORD=2; _revaduzor; echo "${COMPREPLY[*]}"' \
            _ "$scratch/root/usr/share/bash-completion/completions/revaduzor")
test "$completed" = "sync
--recursive" || { echo "the bash completion offers: $completed"; exit 1; }
# The completions of the other shells name the same subcommands and options; each shell
# present here reads its script.
grep -q "purge:" "$scratch/root/usr/share/zsh/vendor-completions/_revaduzor"
grep -q -- "-l parents" "$scratch/root/usr/share/fish/vendor_completions.d/revaduzor.fish"
if command -v zsh >/dev/null; then zsh -n "$scratch/root/usr/share/zsh/vendor-completions/_revaduzor"; fi
if command -v fish >/dev/null; then fish -n "$scratch/root/usr/share/fish/vendor_completions.d/revaduzor.fish"; fi
# The manual page shows examples; the daemon's names its options and subcommands.
zcat "$scratch/root/usr/share/man/man1/revaduzor.1.gz" | grep -q '^\.SH EXAMPLES$'
zcat "$scratch/root/usr/share/man/man8/revaduzor-storaged.8.gz" | grep -q '^\.SS user-key$'
zcat "$scratch/root/usr/share/man/man8/revaduzor-storaged.8.gz" | grep -q -- '\\-\\-secret\\-file'
# The daemon tells its version, and its --help its subcommands.
"$scratch/root/usr/bin/revaduzor-storaged" --version | grep -qx "revaduzor-storaged [0-9][0-9.]*"
"$scratch/root/usr/bin/revaduzor-storaged" --help | grep -q "^  user-key "
"$scratch/root/usr/bin/revaduzor-storaged" --help | grep -q "^  revoke "
# The copyright file is in Debian's machine-readable format.
head -1 "$scratch/root/usr/share/doc/revaduzor/copyright" |
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
grep -q "^Files: \*$" "$scratch/root/usr/share/doc/revaduzor/copyright"
grep -q "^License: " "$scratch/root/usr/share/doc/revaduzor/copyright"

export PKG_CONFIG_LIBDIR="$scratch/root/usr/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -o "$scratch/host" "$source/main.cpp" $(pkg-config --cflags --libs reVaduzor) -pthread
# A host on a later standard builds too: the package forces no language flag.
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/host20" "$source/main.cpp" $(pkg-config --cflags --libs reVaduzor) -pthread
export LD_LIBRARY_PATH="$scratch/root/usr/lib" WYCMDSVC_SETTINGS=/dev/null
WYCMDSVC_STORE="$scratch/store" "$scratch/host"
"$scratch/root/usr/bin/revaduzor" get /hello.txt --store "$scratch/store" --app-id package-host \
  --user-id user-1 --quiet | grep -q "stored through an installed package"
