#!/bin/sh
# Usage: check-package.sh <build dir> <demo host source> <c++ compiler> <sanitizers>
# Installs the build into a scratch prefix, builds the demo host against it with
# find_package(reVaduzor CONFIG) and runs it.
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
"$scratch/build/revaduzor-demo"
test -s "$scratch/prefix/lib/LOG/KU_reVaduzor.log"
