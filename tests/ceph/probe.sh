#!/usr/bin/env bash
# The test cluster takes an object and gives it back, as the fixture promises.
set -euo pipefail
rados=(rados -c "$REVADUZOR_CEPH_CONF" --keyring "$REVADUZOR_CEPH_KEYRING" -n "$REVADUZOR_CEPH_USER"
       -p "$REVADUZOR_CEPH_POOL" -N "probe-$$")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 100000 /dev/urandom > "$scratch/in"
"${rados[@]}" put object "$scratch/in"
"${rados[@]}" get object "$scratch/out"
cmp "$scratch/in" "$scratch/out"
"${rados[@]}" rm object
