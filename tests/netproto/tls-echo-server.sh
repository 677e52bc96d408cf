#!/bin/sh
# TLS servers on free loopback ports for the Windows client's TLS tests: `openssl s_server
# -rev`, which answers each line with the line reversed, serving CERTS/server.pem (made by
# tests/tls/make-certificates.cmake). One speaks TLS 1.2 and later (DIR/port), one TLS 1.1
# alone (DIR/port-tls11), which the client must refuse. "stop" ends the servers it started.
#   tls-echo-server.sh start DIR CERTS | stop DIR
set -eu
action=$1
dir=$2

# serve NAME ARGUMENTS...: a server whose port goes to DIR/NAME.
serve() {
  name=$1
  shift
  # Bounded, so that a run which never stops it leaves nothing behind for long.
  timeout 1800 openssl s_server -accept 127.0.0.1:0 -cert "$certs/server.pem" \
    -key "$certs/server.key" -rev "$@" </dev/null >"$name.log" 2>&1 &
  echo $! >>pids
  i=0
  while ! grep -q '^ACCEPT' "$name.log"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then
      echo "s_server $* did not start:" >&2
      cat "$name.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$name.log" >"$name"
  echo "TLS echo server $* on port $(cat "$name")"
}

case $action in
start)
  certs=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  serve port
  # OpenSSL itself allows TLS 1.1 only at security level 0.
  serve port-tls11 -tls1_1 -cipher DEFAULT@SECLEVEL=0
  ;;
stop)
  if [ -f "$dir/pids" ]; then
    for pid in $(cat "$dir/pids"); do
      kill "$pid" 2>/dev/null || true
    done
    rm -f "$dir/pids"
  fi
  ;;
*)
  echo "usage: $0 start DIR CERTS | stop DIR" >&2
  exit 2
  ;;
esac
