#!/usr/bin/env bash
# Installs the Debian packages both targets need. Safe to run again; skips what is there.
set -euo pipefail

# libgnutls30:i386: Wine's Schannel does its TLS through it (the Windows client's https).
packages=(cmake ninja-build g++ libboost-dev libxml2-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev libssl-dev libcli11-dev nlohmann-json3-dev pkg-config locales clang libclang-rt-dev g++-mingw-w64-i686 wine wine32:i386
          libgnutls30:i386
          nginx-light curl haproxy)
# The RADOS backend and the one-node cluster its tests start (Linux only: the library has no
# Windows build).
packages+=(ceph-mon ceph-osd ceph-common librados-dev)
# The shells whose completion scripts the package check reads.
packages+=(zsh fish)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Double-byte locales for the multibyte path and reply document tests.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.gbk$'; then
  "${sudo_cmd[@]}" localedef -i zh_CN -f GBK zh_CN.GBK || true
fi
if ! locale -a 2>/dev/null | grep -qi '^zh_TW\.big5$'; then
  "${sudo_cmd[@]}" localedef -i zh_TW -f BIG5 zh_TW.BIG5 || true
fi
# Wine names Unix files in the code set of its locale: without these, the Windows runs under
# LANG=zh_CN.UTF-8 or zh_TW.UTF-8 can't create a file whose name has Chinese characters.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || true
fi
if ! locale -a 2>/dev/null | grep -qi '^zh_TW\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i zh_TW -f UTF-8 zh_TW.UTF-8 || true
fi
