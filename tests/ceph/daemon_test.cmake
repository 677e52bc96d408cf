# The daemon on the RADOS backend, driven by the tool over the network route: a round trip of
# every kind of request on the test cluster, a revoke, quotas kept by two daemons on one pool,
# and a cluster that can't be reached at start (a clear message, exit 2).
#   cmake -DTOOL=<revaduzor> -DDAEMON=<revaduzor-storaged> -DWORK=<scratch> -P daemon_test.cmake
# with the cluster's REVADUZOR_CEPH_* variables in the environment.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/../tools/daemon.cmake)
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE)
  unset(ENV{${variable}})
endforeach()
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
# A user of its own, so that its tree is new on a cluster other tests share.
string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 user)
set(ENV{REVADUZOR_USER_ID} ${user})
issue_user_key(user ${user})

function(run expected)
  execute_process(COMMAND "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT code STREQUAL "${expected}")
    message(SEND_ERROR "revaduzor ${ARGN}: exit ${code}, expected ${expected}\n"
                       "stdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(rados --backend rados --ceph-conf "$ENV{REVADUZOR_CEPH_CONF}"
    --ceph-keyring "$ENV{REVADUZOR_CEPH_KEYRING}" --ceph-user "$ENV{REVADUZOR_CEPH_USER}"
    --pool "$ENV{REVADUZOR_CEPH_POOL}")
start_daemon(daemon ${rados})
set(S --endpoint 127.0.0.1:${daemon_port} --key-file user.key)

# Several objects' worth (the daemon's stripes are 4 MiB).
string(REPEAT "0123456789abcdef" 655360 big)
file(WRITE "${WORK}/big.bin" "${big}")
run(0 make-folder /docs ${S})
run(0 put big.bin /docs/big.bin ${S})
run(0 get /docs/big.bin back.bin ${S})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/big.bin" "${WORK}/back.bin"
                RESULT_VARIABLE differ)
if(differ)
  message(SEND_ERROR "the file came back different")
endif()
run(0 rename /docs/big.bin /docs/moved.bin ${S})
run(0 list /docs ${S})
if(NOT out MATCHES "/docs/moved\\.bin" OR out MATCHES "/docs/big\\.bin")
  message(SEND_ERROR "listing after the rename: ${out}")
endif()
run(0 delete /docs/moved.bin ${S})
run(0 remove-folder /docs ${S})

# Revoking the user in the pool reaches the running daemon within seconds: its key is refused
# (exit 8, logged as revoked), another user's is not, and the key issued after passes.
function(issue_pool_key name user)
  execute_process(COMMAND "${DAEMON}" user-key --secret-file "${WORK}/secret" --app-id revaduzor
                          --user-id ${user} ${rados}
                  OUTPUT_FILE "${WORK}/${name}.key" RESULT_VARIABLE issued TIMEOUT 60)
  if(NOT issued EQUAL 0)
    message(SEND_ERROR "user-key on the pool for ${user}: exit ${issued}")
  endif()
endfunction()
string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 other)
issue_pool_key(other ${other})
execute_process(COMMAND "${DAEMON}" revoke --app-id revaduzor --user-id ${user} ${rados}
                RESULT_VARIABLE revoked OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT revoked EQUAL 0 OR NOT out MATCHES "generation 1")
  message(SEND_ERROR "revoke: exit ${revoked}, ${out}${err}")
endif()
# Each daemon reads the generations every two seconds.
foreach(attempt RANGE 100)
  execute_process(COMMAND "${TOOL}" make-folder /after-${attempt} ${S} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT code STREQUAL "0")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(NOT code STREQUAL "8")
  message(SEND_ERROR "the revoked key: exit ${code}, expected 8")
endif()
run(0 make-folder /kept --endpoint 127.0.0.1:${daemon_port} --key-file other.key --user-id ${other})
issue_pool_key(user ${user})
run(0 make-folder /again ${S})
file(READ "${WORK}/daemon/log" log)
if(NOT log MATCHES "authentication: revoked")
  message(SEND_ERROR "no line says the key was revoked: ${log}")
endif()
stop_daemon(daemon)

# Quotas on the pool: two daemons keep one figure for a user, so a store through one is judged
# on what was stored through the other; a delete through either gives room back.
string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 held)
issue_pool_key(held ${held})
file(WRITE "${WORK}/quotas" "revaduzor ${held} 100 10\n")
start_daemon(first ${rados} --quota-file "${WORK}/quotas")
start_daemon(second ${rados} --quota-file "${WORK}/quotas")
set(first --endpoint 127.0.0.1:${first_port} --key-file held.key --user-id ${held})
set(second --endpoint 127.0.0.1:${second_port} --key-file held.key --user-id ${held})
foreach(size 60 40 1)
  string(REPEAT "q" ${size} content)
  file(WRITE "${WORK}/f${size}" "${content}")
endforeach()
run(0 put f60 /a ${first})
run(0 put f40 /b ${second})  # exactly the quota
run(6 put f1 /c ${first})
run(0 about ${first})
if(NOT out MATCHES "used: 100 bytes in 2 files\nquota: 100 bytes, 10 files")
  message(SEND_ERROR "about through the first daemon: ${out}")
endif()
run(0 delete /a ${second})
run(0 put f1 /c ${first})
run(0 about ${second})
if(NOT out MATCHES "used: 41 bytes in 2 files")
  message(SEND_ERROR "about through the second daemon: ${out}")
endif()
stop_daemon(first)
stop_daemon(second)

# No monitor where the configuration says: the daemon says so and ends with 2, within its
# time-out rather than the library's minutes.
file(WRITE "${WORK}/nowhere.conf" "[global]\nmon host = v2:127.0.0.1:9\n")
execute_process(COMMAND "${DAEMON}" --backend rados --ceph-conf "${WORK}/nowhere.conf"
                        --ceph-timeout-s 2 --secret-file "${WORK}/secret" --port 0
                RESULT_VARIABLE code ERROR_VARIABLE err TIMEOUT 60)
if(NOT code STREQUAL "2" OR NOT err MATCHES "can't reach the cluster of [^\n]*nowhere\\.conf")
  message(SEND_ERROR "an unreachable cluster at start: exit ${code}, stderr: ${err}")
endif()
