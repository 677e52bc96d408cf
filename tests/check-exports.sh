#!/bin/sh
# Usage: check-exports.sh posix|win32 <nm or objdump> <library>
# Fails unless the library exports exactly the two entry points (ordinals 1 and 2 on Windows).
set -eu
platform=$1 tool=$2 library=$3
expected='_ZN9reVaduzor15reVaduzorGetSvcEv
_ZN9reVaduzor16reVaduzorSvcFiniEv'

if [ "$platform" = win32 ]; then
  # The named exports follow "[Ordinal/Name Pointer] Table" as "[   0] _ZN...", where the
  # bracket holds the ordinal less the ordinal base of 1.
  actual=$("$tool" -p "$library" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && NF == 0 { table = 0 }
    table { gsub(/[][]/, " "); print $1 + 1, $2 }')
  expected_table='1 _ZN9reVaduzor15reVaduzorGetSvcEv
2 _ZN9reVaduzor16reVaduzorSvcFiniEv'
  if [ "$actual" != "$expected_table" ]; then
    printf 'export table:\n%s\nexpected:\n%s\n' "$actual" "$expected_table"
    exit 1
  fi
else
  actual=$("$tool" -D --defined-only "$library" | awk '{print $NF}' | sort)
  if [ "$actual" != "$expected" ]; then
    printf 'exported symbols:\n%s\nexpected:\n%s\n' "$actual" "$expected"
    exit 1
  fi
fi
echo "exports: the two entry points and nothing else"
