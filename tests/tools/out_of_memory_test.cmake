# A put of the largest file by a tool whose address space has room for the file and not for a
# second copy of it (prlimit --as): it ends with "memory ran out" and exit code 4, never "no
# command service"; with room for two copies the same put is stored.
#   cmake -DTOOL=<revaduzor> -DPRLIMIT=<prlimit> -DWORK=<scratch folder> -P out_of_memory_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
set(ENV{WYCMDSVC_ROUTE} inprocess)
set(ENV{WYCMDSVC_STORE} "${WORK}/store")
execute_process(COMMAND truncate -s 536870912 "${WORK}/largest.bin" COMMAND_ERROR_IS_FATAL ANY)

# The tool itself takes 100 to 150 MiB of address space; the file's view 512 MiB more.
function(put_within mib)
  math(EXPR bytes "${mib} * 1024 * 1024")
  execute_process(COMMAND "${PRLIMIT}" --as=${bytes} "${TOOL}" put largest.bin /largest.bin
                          --user-id u --json
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  set(code "${code}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

put_within(768)
if(NOT code EQUAL 4 OR NOT out MATCHES "\"error\":\"not-sent\"" OR NOT out MATCHES "memory ran out"
   OR out MATCHES "no command service")
  message(SEND_ERROR "a put with no room for its frame: exit ${code}\n${out}${err}")
endif()
put_within(1536)
if(NOT code EQUAL 0)
  message(SEND_ERROR "a put with room for two copies: exit ${code}\n${out}${err}")
endif()
