# One user fills the store through the daemon: the others still list, fetch, rename and
# remove, the filler's stores are refused with a message that says the store may be full,
# /healthz answers 503 saying it is full (and /readyz 200) until the filler has removed its
# files, and then it stores again.
#   cmake -DTOOL=<revaduzor> -DDAEMON=<revaduzor-storaged> -DWORK=<scratch> [-DDISK=local]
#         -P full_pool_test.cmake
# On RADOS: with the REVADUZOR_CEPH_* variables of a cluster of its own, on a small memstore, in
# the environment. With DISK=local: the daemon's root on a small tmpfs, mounted here (as root;
# skipped otherwise).
cmake_minimum_required(VERSION 3.25)

if(DISK STREQUAL "local")
  # A disk an earlier run left mounted goes first.
  execute_process(COMMAND umount "${WORK}/daemon/root" ERROR_QUIET OUTPUT_QUIET)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/../tools/daemon.cmake)
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE)
  unset(ENV{${variable}})
endforeach()
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
issue_user_key(filler filler)
issue_user_key(other other)

if(DISK STREQUAL "local")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY "${WORK}/daemon/root")
  if(NOT uid STREQUAL "0")
    message("SKIP: mounting a small disk needs root")
    return()
  endif()
  execute_process(COMMAND mount -t tmpfs -o size=24m tmpfs "${WORK}/daemon/root"
                  RESULT_VARIABLE mounted ERROR_VARIABLE why)
  if(NOT mounted EQUAL 0)
    message("SKIP: no tmpfs could be mounted: ${why}")
    return()
  endif()
  start_daemon(daemon)
  # Blocks of these sizes in turn, each until one is refused, leave less than a small file.
  set(blocks 4194304 262144 16384)
else()
  start_daemon(daemon --backend rados --ceph-conf "$ENV{REVADUZOR_CEPH_CONF}"
               --ceph-keyring "$ENV{REVADUZOR_CEPH_KEYRING}" --ceph-user "$ENV{REVADUZOR_CEPH_USER}"
               --pool "$ENV{REVADUZOR_CEPH_POOL}")
  # memstore takes more than its size; the monitors mark the pool full once the OSD reported.
  set(blocks 16777216)
endif()
set(at --endpoint 127.0.0.1:${daemon_port})

# run(<user> <expected exit> <tool arguments>...): leaves stdout and stderr in out and err.
function(run user expected)
  execute_process(COMMAND "${TOOL}" ${ARGN} ${at} --key-file ${user}.key --user-id ${user}
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 120)
  if(NOT expected STREQUAL "any" AND NOT code STREQUAL "${expected}")
    message(SEND_ERROR "${user}: revaduzor ${ARGN}: exit ${code}, expected ${expected}\n"
                       "stdout: ${out}\nstderr: ${err}")
  endif()
  set(code "${code}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# health(<path>): the daemon's answer to GET <path>, "<status> <text>", in health.
function(health path)
  execute_process(COMMAND python3 -c [[
import sys, urllib.request, urllib.error
try:
    r = urllib.request.urlopen(sys.argv[1], timeout=10)
    print(r.status, r.read().decode())
except urllib.error.HTTPError as e:
    print(e.code, e.read().decode())
]] "http://127.0.0.1:${daemon_port}${path}" OUTPUT_VARIABLE answer TIMEOUT 20)
  string(STRIP "${answer}" answer)
  set(health "${answer}" PARENT_SCOPE)
endfunction()

# wait_health(<pattern> <seconds>): until /healthz matches; the monitors set and clear a pool's
# flags some seconds after its OSD reports.
function(wait_health pattern seconds)
  string(TIMESTAMP start "%s")
  while(TRUE)
    health(/healthz)
    if(health MATCHES "${pattern}")
      return()
    endif()
    string(TIMESTAMP now "%s")
    math(EXPR waited "${now} - ${start}")
    if(waited GREATER ${seconds})
      message(FATAL_ERROR "/healthz never matched '${pattern}' in ${seconds} s: ${health}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
  endwhile()
endfunction()

file(WRITE "${WORK}/small.txt" "kept through the fill\n")
run(other 0 make-folder /docs)
run(other 0 put small.txt /docs/a.txt)
run(other 0 put small.txt /b.txt)
wait_health("^200 ok$" 30)

# Blocks until a store is refused or the store is said to be full.
set(stored 0)
foreach(size ${blocks})
  math(EXPR repeat "${size} / 16")
  string(REPEAT "0123456789abcdef" ${repeat} block)
  file(WRITE "${WORK}/block.bin" "${block}")
  foreach(attempt RANGE 1 24)
    math(EXPR n "${stored} + 1")
    run(filler any put block.bin /fill-${n}.bin)
    if(NOT code STREQUAL "0")
      break()
    endif()
    set(stored ${n})
    health(/healthz)
    if(health MATCHES "is full")
      break()
    endif()
  endforeach()
  if(NOT code STREQUAL "0" AND (NOT code STREQUAL "6" OR NOT err MATCHES "may be full"))
    message(FATAL_ERROR "the filling store: exit ${code}, stderr: ${err}")
  endif()
endforeach()
message(STATUS "${stored} files stored before the store was full")
wait_health("^503 unhealthy: .* is full: new files are refused" 90)
health(/readyz)
if(NOT health MATCHES "^200 ok, but .* is full")
  message(SEND_ERROR "/readyz on a full pool: ${health}")
endif()
run(filler 6 put small.txt /one-more.txt)
if(NOT err MATCHES "may be full")
  message(SEND_ERROR "a store on a full pool: ${err}")
endif()

# Everyone else still reads and removes.
run(other 0 list /)
if(NOT out MATCHES "/b\\.txt")
  message(SEND_ERROR "the listing on a full pool: ${out}")
endif()
run(other 0 get /docs/a.txt back.txt)
file(READ "${WORK}/back.txt" back)
if(NOT back STREQUAL "kept through the fill\n")
  message(SEND_ERROR "fetched on a full pool: '${back}'")
endif()
run(other 0 rename /docs/a.txt /docs/c.txt)
run(other 0 delete /docs/c.txt)
run(other 0 remove-folder /docs)
run(other 0 delete /b.txt)

# The filler makes room; the pool's flag clears and it stores again.
foreach(n RANGE 1 ${stored})
  run(filler 0 delete /fill-${n}.bin)
endforeach()
wait_health("^200 ok$" 120)
run(filler 0 put small.txt /again.txt)
stop_daemon(daemon)
if(DISK STREQUAL "local")
  execute_process(COMMAND umount "${WORK}/daemon/root")
endif()
