#!/usr/bin/env bash
# Daemons on one store behind haproxy, for tests: round robin, health checks by /healthz, the
# settings of packaging/haproxy-revaduzor.cfg with the ports of this run.
#
#   balanced-pair.sh start DIR DAEMON SECRET COUNT [daemon options...]
#       COUNT daemons with SECRET and the options given (the store: --root ... or the RADOS
#       ones), each with metrics; then haproxy in front. Writes DIR/port (haproxy's),
#       DIR/daemonN.port and DIR/daemonN.metrics-port (N from 1).
#       In the options, %N stands for the daemon's number (a root of its own, say).
#       With REVADUZOR_PAIR_ON_RADOS=1 the daemons run on a pool of their own, made here on the
#       cluster that REVADUZOR_CEPH_CONF, REVADUZOR_CEPH_KEYRING and REVADUZOR_CEPH_USER name
#       (other tests on the cluster use the same ids); its name goes to DIR/pool.
#   balanced-pair.sh kill DIR N     ends daemon N at once, as a crash would
#   balanced-pair.sh stop DIR       stops haproxy and the daemons (by their pids), keeps DIR
# A start that fails stops what it started.
#
# Each process runs under `timeout`, so a test that dies leaves nothing running for long.
set -euo pipefail

action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|kill|stop DIR ..." >&2; exit 2; }
sample=$(cd "$(dirname "$0")/../../packaging" && pwd)/haproxy-revaduzor.cfg

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_file() {
  local deadline=$((SECONDS + 20))
  until [ -s "$1" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

healthy_through() {
  python3 - "$1" <<'P'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2)
s.sendall(b"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n")
sys.exit(0 if s.recv(64).startswith(b"HTTP/1.1 200") else 1)
P
}

# The pid of the program a `timeout` started.
child_of() { pgrep -P "$1" | head -n 1; }

# Alive and not yet a zombie (whoever started it may never reap it).
running() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

stop_all() {
  local pidfile pid
  for pidfile in "$dir"/haproxy.pid "$dir"/daemon*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do running "$pid" || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  done
}

case "$action" in
start)
  daemon=$3 secret=$4 count=$5
  shift 5
  stop_all
  mkdir -p "$dir"
  rm -f "$dir"/*.port "$dir"/port
  servers=""
  if [ "${REVADUZOR_PAIR_ON_RADOS:-}" = 1 ]; then
    pool="pair-$$-$RANDOM"
    ceph -c "$REVADUZOR_CEPH_CONF" --keyring "$REVADUZOR_CEPH_KEYRING" -n "$REVADUZOR_CEPH_USER" \
      osd pool create "$pool" 8 >/dev/null 2>&1
    echo "$pool" > "$dir/pool"
    set -- "$@" --backend rados --ceph-conf "$REVADUZOR_CEPH_CONF" \
      --ceph-keyring "$REVADUZOR_CEPH_KEYRING" --ceph-user "$REVADUZOR_CEPH_USER" --pool "$pool"
  fi
  for n in $(seq "$count"); do
    options=()
    for option in "$@"; do options+=("${option//%N/$n}"); done
    timeout 900 "$daemon" --secret-file "$secret" --port 0 --port-file "$dir/daemon$n.port" \
      --metrics-listen 127.0.0.1:0 --metrics-port-file "$dir/daemon$n.metrics-port" \
      --max-connections-per-peer 64 --proxy-from 127.0.0.2 --log-file "$dir/daemon$n.log" "${options[@]}" </dev/null >/dev/null 2>&1 &
    echo $! > "$dir/daemon$n.pid"
  done
  for n in $(seq "$count"); do
    wait_for_file "$dir/daemon$n.port" || { echo "daemon $n did not come up:" >&2; cat "$dir/daemon$n.log" >&2; stop_all; exit 1; }
    # A daemon serves at once, and is healthy once its store answers (a new pool takes a
    # moment): haproxy starts with daemons that are.
    deadline=$((SECONDS + 20))
    until healthy_through "$(cat "$dir/daemon$n.port")" 2>/dev/null; do
      [ $SECONDS -lt $deadline ] || { echo "daemon $n did not become healthy:" >&2; cat "$dir/daemon$n.log" >&2; stop_all; exit 1; }
      sleep 0.1
    done
    servers+="    server daemon$n 127.0.0.1:$(cat "$dir/daemon$n.port")\n"
  done
  port=$(free_port)
  # The sample, with this run's ports and checks twice as often, its connections to the
  # daemons from an address of its own (the daemons' --proxy-from), so that a test's own
  # connections to a daemon from 127.0.0.1 are a client's.
  servers="    source 127.0.0.2\n$servers"
  sed -e "s/^    bind .*/    bind 127.0.0.1:$port/" -e '/^    server /d' \
      -e 's/check inter 1s/check inter 500ms/' "$sample" > "$dir/haproxy.cfg"
  printf "$servers" >> "$dir/haproxy.cfg"
  timeout 900 haproxy -db -f "$dir/haproxy.cfg" </dev/null >"$dir/haproxy.log" 2>&1 &
  echo $! > "$dir/haproxy.pid"
  deadline=$((SECONDS + 20))
  until healthy_through "$port" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "haproxy did not come up:" >&2; cat "$dir/haproxy.log" >&2; stop_all; exit 1; }
    sleep 0.1
  done
  echo "$port" > "$dir/port"
  ;;
kill)
  pid=$(child_of "$(cat "$dir/daemon$3.pid")")
  [ -n "$pid" ] && kill -9 "$pid"
  ;;
stop)
  stop_all
  ;;
*)
  echo "unknown action $action" >&2
  exit 2
  ;;
esac
