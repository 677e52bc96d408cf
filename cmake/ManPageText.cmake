# Helpers of the scripts that make manual pages from a built program's --help.

# help_of(<out> [subcommand...]): what `${TOOL} [subcommand...] --help` prints.
function(help_of out)
  execute_process(COMMAND "${TOOL}" ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed: ${code}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as lines that troff shows as they are.
function(troff_lines out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

# write_man_page(<file.gz> <troff text>): the page, compressed as Debian wants it.
function(write_man_page file text)
  file(WRITE "${file}.in" "${text}")
  execute_process(COMMAND gzip -9n -c "${file}.in" OUTPUT_FILE "${file}" RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "gzip failed: ${zipped}")
  endif()
endfunction()
