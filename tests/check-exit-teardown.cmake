# Runs a host that returns from main with the service still running, then checks that the
# library's teardown ran at exit: its close lines are in the log, with the waiting request
# counted. The program itself fails if the teardown calls the command service.
#   cmake -DPROGRAM=<program> -DLOG=<log file> [-DEMULATOR=<runner>] -P check-exit-teardown.cmake
set(offset 0)
if(EXISTS "${LOG}")
  file(SIZE "${LOG}" offset)
endif()
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${result}: ${output}")
endif()
if(NOT EXISTS "${LOG}")
  message(FATAL_ERROR "no log at ${LOG}")
endif()
file(READ "${LOG}" written OFFSET ${offset})
string(REPLACE "\r" "" written "${written}")
set(close "L64 reVaduzor::Close\n[^\n]*L64 Remove TaskMgr, cout = 1\n")
string(APPEND close "[^\n]*L64 Remove StorageCollectionMgr, cout = 1\n")
if(NOT written MATCHES "${close}")
  message(FATAL_ERROR "the teardown at exit wrote no close lines; the log got:\n${written}")
endif()
