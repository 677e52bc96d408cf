# Runs a program RUNS times with ARGS and fails unless each run ends, within a minute, with the
# status EXPECT: a crash, a sanitizer's report or a hang shows as another status.
#   cmake -DPROGRAM=<program> -DARGS=<argument> -DEXPECT=<status> -DRUNS=<n>
#         [-DEMULATOR=<runner>] -P check-exit-status.cmake
foreach(run RANGE 1 ${RUNS})
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGS} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
  if(NOT result STREQUAL "${EXPECT}")
    message(FATAL_ERROR "${PROGRAM} ${ARGS}, run ${run} of ${RUNS}, ended with ${result}, not ${EXPECT}:\n${output}")
  endif()
endforeach()
