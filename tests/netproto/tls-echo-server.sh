#!/bin/sh
# A TLS server on a free loopback port for the Windows client's TLS tests: `openssl s_server
# -rev`, which answers each line with the line reversed, serving CERTS/server.pem (made by
# tests/tls/make-certificates.cmake). "start" writes DIR/port; "stop" ends the server it started.
#   tls-echo-server.sh start DIR CERTS | stop DIR
set -eu
action=$1
dir=$2
case $action in
start)
  certs=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  # Bounded, so that a run which never stops it leaves nothing behind for long.
  timeout 1800 openssl s_server -accept 127.0.0.1:0 -cert "$certs/server.pem" \
    -key "$certs/server.key" -rev </dev/null >server.log 2>&1 &
  echo $! >pid
  i=0
  while ! grep -q '^ACCEPT' server.log; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then
      echo "s_server did not start:" >&2
      cat server.log >&2
      exit 1
    fi
    sleep 0.1
  done
  sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' server.log >port
  echo "TLS echo server on port $(cat port)"
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  ;;
*)
  echo "usage: $0 start DIR CERTS | stop DIR" >&2
  exit 2
  ;;
esac
