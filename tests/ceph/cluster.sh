#!/usr/bin/env bash
# A RADOS cluster for tests on one machine: one monitor and one OSD (or several) on memstore,
# on 127.0.0.1, in a scratch folder of its own, with cephx keys made here.
#
#   cluster.sh start DIR [OSDS]
#                          makes DIR, starts the cluster, waits until an object can be stored;
#                          prints "conf=..." "keyring=..." "user=..." "pool=..." lines and writes
#                          them to DIR/cluster.env as well (shell syntax: CEPH_CONF=... and so on).
#                          With OSDS > 1 the pool keeps 2 copies, and an OSD that stops answering
#                          is marked down by the monitor within seconds (short heartbeats, any
#                          one peer's report counts, as every OSD shares this host).
#   cluster.sh stop DIR    stops the daemons DIR's pid files name (never by name), removes DIR
#   cluster.sh pause-osd DIR [ID] / resume-osd DIR [ID]
#                          stops the OSD (SIGSTOP) and lets it go on (SIGCONT), for fault tests:
#                          requests then time out as on a dead OSD, and nothing stored is lost
#   cluster.sh kill-osd DIR [ID]
#                          kills the OSD (SIGKILL): its objects are gone with it (memstore)
#   cluster.sh primary DIR OBJECT [NAMESPACE]
#                          prints the id of the OSD that serves OBJECT of the pool now
#   cluster.sh osd-up DIR ID
#                          succeeds while the monitor's map has the OSD up
#
# A cluster left by an earlier run in DIR is stopped first. memstore keeps the objects in the
# OSD's memory, so it is capped (REVADUZOR_CEPH_MEMSTORE_BYTES, 1.5 GiB by default) and the
# data is gone when the OSD stops.
set -euo pipefail

usage() { echo "usage: $0 start|stop|pause-osd|resume-osd|kill-osd|primary|osd-up DIR [ARGS]" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
dir=$2
shift 2
pool=revaduzor
memstore_bytes=${REVADUZOR_CEPH_MEMSTORE_BYTES:-1610612736}
osds=1

stop_cluster() {
  local pids=() pidfile pid
  for pidfile in "$dir"/run/*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null && pids+=("$pid")
  done
  # Up to 2 s for a clean stop, then the hard way: memstore keeps nothing worth a slow stop.
  local waited=0
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 20 ]; do sleep 0.1; waited=$((waited + 1)); done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  done
  return 0
}

free_port() {
  python3 - <<'P'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
P
}

# Runs until the command succeeds or the seconds are up.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# The pool's copies, and with several OSDs what makes the monitor mark a hung one down soon.
redundancy_conf() {
  if [ "$osds" -eq 1 ]; then
    printf '%s\n' 'osd pool default size = 1' 'osd pool default min size = 1'
    return
  fi
  printf '%s\n' 'osd pool default size = 2' 'osd pool default min size = 1' \
    'mon osd reporter subtree level = osd' 'mon osd min down reporters = 1' \
    'osd heartbeat interval = 1' 'osd heartbeat grace = 5' 'mon osd adjust heartbeat grace = false'
}

write_conf() {
  local port=$1 fsid=$2 conf=$3 n
  cat > "$conf" <<C
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$port
public addr = 127.0.0.1
auth cluster required = cephx
auth service required = cephx
auth client required = cephx
keyring = $dir/admin.keyring
$(redundancy_conf)
osd pool default pg autoscale mode = off
mon allow pool size one = true
mon allow pool delete = true
mon warn on pool no redundancy = false
osd objectstore = memstore
memstore device bytes = $((memstore_bytes / osds))
osd crush chooseleaf type = 0
osd memory target = 536870912
run dir = $dir/run
pid file = $dir/run/\$name.pid
log file = $dir/\$name.log
admin socket = $dir/run/\$name.asok
mon data avail crit = 1
[mon.a]
mon data = $dir/mon
C
  for ((n = 0; n < osds; n++)); do
    printf '[osd.%s]\nosd data = %s\nkeyring = %s\n' "$n" "$dir/osd$n" "$dir/osd$n/keyring" >> "$conf"
  done
}

# Makes and starts the next OSD.
start_osd() {
  local conf=$1 id
  shift
  id=$("$@" osd create 2>>"$dir/setup.log")
  mkdir -p "$dir/osd$id"
  ceph-osd -c "$conf" -i "$id" --mkfs --mkkey --no-mon-config 2>>"$dir/setup.log" >/dev/null
  "$@" auth add "osd.$id" osd 'allow *' mon 'allow profile osd' -i "$dir/osd$id/keyring" \
    2>>"$dir/setup.log" >/dev/null
  ceph-osd -c "$conf" -i "$id" 2>>"$dir/setup.log" >/dev/null
}

# Succeeds once the monitor has every OSD up.
all_osds_up() {
  [ "$("$@" osd dump -f json 2>/dev/null | python3 -c 'import json, sys
print(sum(o["up"] for o in json.load(sys.stdin)["osds"]))')" = "$osds" ]
}

# The admin's command line on the cluster of DIR.
ceph_of_dir() { ceph -c "$dir/ceph.conf" --keyring "$dir/admin.keyring" -n client.admin --connect-timeout 10 "$@"; }

start_cluster() {
  local port fsid conf n
  port=$(free_port)
  fsid=$(python3 -c "import uuid; print(uuid.uuid4())")
  conf=$dir/ceph.conf
  mkdir -p "$dir/mon" "$dir/run"
  write_conf "$port" "$fsid" "$conf"
  ceph-authtool --create-keyring "$dir/mon.keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  ceph-authtool --create-keyring "$dir/admin.keyring" --gen-key -n client.admin \
    --cap mon 'allow *' --cap osd 'allow *' --cap mgr 'allow *' >/dev/null
  ceph-authtool "$dir/mon.keyring" --import-keyring "$dir/admin.keyring" >/dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$port]" --fsid "$fsid" "$dir/monmap" >/dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" --keyring "$dir/mon.keyring" 2>>"$dir/setup.log"
  ceph-mon -c "$conf" -i a 2>>"$dir/setup.log"

  local ceph=(ceph -c "$conf" --keyring "$dir/admin.keyring" -n client.admin --connect-timeout 10)
  wait_for 30 "${ceph[@]}" mon stat || return 1
  # The OSDs start side by side: each one's start is mostly waiting.
  for ((n = 0; n < osds; n++)); do start_osd "$conf" "${ceph[@]}" & sleep 0.5; done
  wait
  wait_for 90 all_osds_up "${ceph[@]}" || return 1
  "${ceph[@]}" osd pool create "$pool" 8 2>>"$dir/setup.log" >/dev/null
  # No manager runs, so placement-group states are not reported: the cluster is ready once a
  # small object can be stored.
  echo ready > "$dir/probe"
  wait_for 60 timeout 10 rados -c "$conf" --keyring "$dir/admin.keyring" -n client.admin \
    -p "$pool" put cluster-probe "$dir/probe" || return 1
  rados -c "$conf" --keyring "$dir/admin.keyring" -n client.admin -p "$pool" rm cluster-probe \
    >/dev/null 2>&1 || true

  cat > "$dir/cluster.env" <<E
CEPH_CONF=$conf
CEPH_KEYRING=$dir/admin.keyring
CEPH_USER=client.admin
CEPH_POOL=$pool
E
  echo "conf=$conf"
  echo "keyring=$dir/admin.keyring"
  echo "user=client.admin"
  echo "pool=$pool"
}

case $action in
  start)
    for tool in ceph-mon ceph-osd ceph rados monmaptool ceph-authtool python3 timeout; do
      command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
    osds=${1:-1}
    [[ "$osds" =~ ^[1-9]$ ]] || usage
    if [ -d "$dir" ]; then stop_cluster; rm -rf "$dir"; fi
    mkdir -p "$dir"
    # A port taken between its choice and the monitor's bind: try again with another.
    for attempt in 1 2 3; do
      if start_cluster; then exit 0; fi
      echo "$0: cluster start failed (attempt $attempt), see $dir/*.log" >&2
      stop_cluster
      [ $attempt -lt 3 ] && find "$dir" -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
    done
    tail -n 20 "$dir"/*.log >&2 || true
    exit 1
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    stop_cluster
    rm -rf "$dir"
    ;;
  pause-osd|resume-osd)
    pid=$(cat "$dir/run/osd.${1:-0}.pid")
    if [ "$action" = pause-osd ]; then kill -STOP "$pid"; else kill -CONT "$pid"; fi
    ;;
  kill-osd)
    kill -KILL "$(cat "$dir/run/osd.${1:-0}.pid")"
    ;;
  primary)
    [ $# -ge 1 ] || usage
    ceph_of_dir osd map "$pool" "$1" ${2:+"$2"} -f json 2>/dev/null |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["acting_primary"])'
    ;;
  osd-up)
    [ $# -eq 1 ] || usage
    [ "$(ceph_of_dir osd dump -f json 2>/dev/null | python3 -c 'import json, sys
print([o["up"] for o in json.load(sys.stdin)["osds"] if o["osd"] == int(sys.argv[1])])' "$1")" = "[1]" ]
    ;;
  *) usage ;;
esac
