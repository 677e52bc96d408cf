#!/usr/bin/env bash
# Installs what is missing, then builds and tests both targets: Linux (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests with
# ThreadSanitizer) and 32-bit Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Most tests wait on daemons, clusters and sockets rather than on the processor, so several run
# at once even on two cores.
test_jobs=${REVADUZOR_TEST_JOBS:-4}

for preset in linux linux-sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$test_jobs"
done

# Everything built once more with clang, whose warnings differ from gcc's; the tests ran above.
cmake --preset linux-clang
cmake --build --preset linux-clang

# The threaded tests (those labelled "threaded") again under ThreadSanitizer.
cmake --preset linux-tsan
cmake --build --preset linux-tsan
ctest --preset linux-tsan -j "$test_jobs"

# The fuzz targets (replies, storage requests, authentication headers) under libFuzzer, each
# for a bounded time. New inputs go to corpora of the build; the seeds in the tree stay as they
# are.
cmake --preset linux-fuzz
cmake --build --preset linux-fuzz
mkdir -p build/linux-fuzz/corpus
build/linux-fuzz/bin/reply_fuzz -max_total_time="${REVADUZOR_FUZZ_SECONDS:-30}" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 build/linux-fuzz/corpus tests/fuzz/corpus/reply
mkdir -p build/linux-fuzz/corpus-storage
build/linux-fuzz/bin/storage_request_fuzz -max_total_time="${REVADUZOR_FUZZ_SECONDS:-30}" \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 build/linux-fuzz/corpus-storage \
  tests/fuzz/corpus/storage
mkdir -p build/linux-fuzz/corpus-auth
build/linux-fuzz/bin/auth_header_fuzz -max_total_time="${REVADUZOR_FUZZ_SECONDS:-30}" \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 build/linux-fuzz/corpus-auth \
  tests/fuzz/corpus/auth

cmake --preset windows
cmake --build --preset windows
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all
# A persistent server, and Wine's own services started here rather than under CTest (whose
# output pipe they would hold open), make each test program start in well under a second.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot.exe </dev/null >/dev/null 2>&1
# One at a time under Wine: with several programs on one wineserver, a process now and then
# lost its server connection at exit.
ctest --preset windows -j "${REVADUZOR_WINE_TEST_JOBS:-1}"
