#!/bin/sh
# Usage: check-package.sh <build dir> <host source> <c++ compiler> <sanitizers>
# Installs the build into a scratch prefix, builds a host against it with
# find_package(reVaduzor CONFIG) and runs it on a scratch store.
set -eu
build=$1 source=$2 compiler=$3 sanitizers=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
flags=""
[ -z "$sanitizers" ] || flags="-fsanitize=$sanitizers"
cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$scratch/build" >/dev/null
WYCMDSVC_STORE="$scratch/store" WYCMDSVC_SETTINGS=/dev/null "$scratch/build/package-host"
test -s "$scratch/prefix/lib/LOG/KU_reVaduzor.log"
test -f "$scratch/prefix/lib/pkgconfig/reVaduzor.pc"
# The manual pages, the completions of the three shells and the copyright file are installed.
for file in share/man/man1/revaduzor.1.gz share/man/man8/revaduzor-storaged.8.gz \
            share/bash-completion/completions/revaduzor share/zsh/vendor-completions/_revaduzor \
            share/fish/vendor_completions.d/revaduzor.fish share/doc/revaduzor/copyright; do
  test -f "$scratch/prefix/$file" || { echo "the install lacks $file"; exit 1; }
done
