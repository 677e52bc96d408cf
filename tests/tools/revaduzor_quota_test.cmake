# Quotas as a user meets them through the daemon: a store at the edge and one byte past it, the
# refusal's message with the daemon's figures, `about`, a quota file read again on SIGHUP, and
# usage kept across the daemon's restart.
#   cmake -DTOOL=<revaduzor> -DDAEMON=<revaduzor-storaged> -DWORK=<scratch> [-DEMULATOR=wine]
#         -P revaduzor_quota_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE
                 WYCMDSVC_CA_FILE REVADUZOR_APP_ID REVADUZOR_DISK_ID)
  unset(ENV{${variable}})
endforeach()
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
set(ENV{REVADUZOR_USER_ID} alice)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/daemon.cmake)

# run(<exit code> <args>...): the tool's out and err, with the exit code checked.
function(run expected)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 60)
  string(REPLACE "\r\n" "\n" stdout "${stdout}")
  string(REPLACE "\r\n" "\n" stderr "${stderr}")
  if(NOT code STREQUAL "${expected}")
    message(SEND_ERROR "${ARGN}: exit ${code}, expected ${expected}: ${stderr}")
  endif()
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(sized name bytes)
  string(REPEAT "q" ${bytes} content)
  file(WRITE "${WORK}/${name}" "${content}")
endfunction()

issue_user_key(alice alice)
issue_user_key(bob bob)
file(WRITE "${WORK}/quotas" "# alice is held to 100 bytes and 3 files\nrevaduzor alice 100 3 small\n")
start_daemon(daemon --quota-bytes 1000 --quota-file "${WORK}/quotas")
set(S --endpoint 127.0.0.1:${daemon_port} --key-file alice.key)
sized(f60 60)
sized(f40 40)
sized(f41 41)

run(0 put f60 /a ${S})
run(6 put f41 /b ${S})
expect_match("the refusal names the user and the figures" "${err}"
             "put /b: user alice is over its quota: 60 of 100 bytes used \\(status 12\\)")
run(0 put f40 /b ${S})  # exactly the quota
run(0 about ${S})
expect_match("about" "${out}" "user alice of app revaduzor\nused: 100 bytes in 2 files\nquota: 100 bytes, 3 files\n")
run(0 about ${S} --json)
string(JSON used GET "${out}" result bytes)
string(JSON most GET "${out}" result quotaBytes)
if(NOT "${used}|${most}" STREQUAL "100|100")
  message(SEND_ERROR "about --json: ${out}")
endif()
# Another user has the daemon's default, and room of its own.
run(0 put f60 /a --endpoint 127.0.0.1:${daemon_port} --key-file bob.key --user-id bob)
run(0 about --endpoint 127.0.0.1:${daemon_port} --key-file bob.key --user-id bob)
expect_match("the default quota" "${out}" "used: 60 bytes in 1 files\nquota: 1000 bytes, files unlimited")

# A larger quota holds once the daemon is told to read its file again.
file(WRITE "${WORK}/quotas" "revaduzor alice 200 3\n")
file(STRINGS "${WORK}/daemon/pid" pid LIMIT_COUNT 1)
execute_process(COMMAND kill -HUP ${pid})
foreach(attempt RANGE 50)
  run(0 about ${S})
  if(out MATCHES "quota: 200 bytes")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
expect_match("the quota read again on SIGHUP" "${out}" "quota: 200 bytes, 3 files")
run(0 put f41 /c ${S})
run(6 put f41 /d ${S})  # the fourth file
expect_match("the files' quota" "${err}" "user alice is over its quota: 3 of 3 files used")

# The embedded store keeps no usage: about says where it is kept.
run(8 about --store store)
expect_match("about without a daemon" "${err}" "usage is kept by the daemon: give its --endpoint")

# Deleting gives room back, and a restarted daemon knows what is stored.
run(0 delete /c ${S})
stop_daemon(daemon)
file(REMOVE "${WORK}/daemon/port")
start_daemon(daemon --quota-bytes 1000 --quota-file "${WORK}/quotas")
set(S --endpoint 127.0.0.1:${daemon_port} --key-file alice.key)
run(0 about ${S})
expect_match("usage after a restart" "${out}" "used: 100 bytes in 2 files")
stop_daemon(daemon)
