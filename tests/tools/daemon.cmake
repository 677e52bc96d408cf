# The daemon for the tool's tests. Needs DAEMON (its program) and WORK. Each daemon gets a fresh
# root in ${WORK}/<name>; `timeout` ends it should the script die before stopping it.

# The daemons hold a master key of their own, in ${WORK}/secret; the tool holds only its user's
# key, issued from it.
string(RANDOM LENGTH 40 master_key)
file(WRITE "${WORK}/secret" "${master_key}\n")

# issue_user_key(<name> <user>): the key of app revaduzor's user, in ${WORK}/<name>.key.
function(issue_user_key name user)
  execute_process(COMMAND "${DAEMON}" user-key --secret-file "${WORK}/secret" --app-id revaduzor
                          --user-id ${user}
                  OUTPUT_FILE "${WORK}/${name}.key" RESULT_VARIABLE issued TIMEOUT 20)
  # As the README has it made: for its owner alone.
  file(CHMOD "${WORK}/${name}.key" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(READ "${WORK}/${name}.key" issued_key)
  if(NOT issued EQUAL 0 OR NOT issued_key MATCHES "^[0-9a-f]+\n$")
    message(FATAL_ERROR "user-key for ${user}: exit ${issued}, printed '${issued_key}'")
  endif()
endfunction()

# start_daemon(<name> <options>...): leaves its port in <name>_port.
function(start_daemon name)
  set(dir "${WORK}/${name}")
  file(MAKE_DIRECTORY "${dir}/root")
  execute_process(
    COMMAND sh -c "timeout 900 \"$0\" \"$@\" </dev/null >/dev/null 2>&1 & echo $! >'${dir}/pid'"
            "${DAEMON}" --root "${dir}/root" --secret-file "${WORK}/secret" --port 0
            --port-file "${dir}/port" --log-file "${dir}/log" ${ARGN}
    TIMEOUT 20)
  foreach(attempt RANGE 200)
    if(EXISTS "${dir}/port")
      break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  endforeach()
  if(NOT EXISTS "${dir}/port")
    file(READ "${dir}/log" log)
    message(FATAL_ERROR "the daemon ${name} did not come up: ${log}")
  endif()
  file(STRINGS "${dir}/port" port LIMIT_COUNT 1)
  set(${name}_port ${port} PARENT_SCOPE)
endfunction()

# stop_daemon(<name>): SIGTERM, then waits until it has exited (its `timeout` reaped it), so
# nothing listens on its port any more.
function(stop_daemon name)
  file(STRINGS "${WORK}/${name}/pid" pid LIMIT_COUNT 1)
  execute_process(
    COMMAND sh -c "kill $0; while s=$(cut -d' ' -f3 /proc/$0/stat 2>/dev/null) && [ \"$s\" != Z ]; do sleep 0.1; done"
            ${pid}
    TIMEOUT 30 RESULT_VARIABLE stopped)
  if(NOT stopped EQUAL 0)
    message(SEND_ERROR "the daemon ${name} did not stop: ${stopped}")
  endif()
endfunction()
