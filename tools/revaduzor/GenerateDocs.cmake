# The manual page and the shell completions of revaduzor, made at build time from its own
# --help and `completion`, so they name every subcommand and option the built tool has; the
# manual's examples are the README's, so the two say the same.
#   cmake -DTOOL=<revaduzor> -DVERSION=<x.y.z> -DMAN=<revaduzor.1.gz> -DREADME=<README.md>
#         -DCOMPLETIONS=<folder> -P GenerateDocs.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ManPageText.cmake)

help_of(top)
string(REGEX MATCH "\nSubcommands:\n(.*)" section "${top}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" subs "\n${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n  " "" subs "${subs}")
string(REGEX REPLACE "\nUsage:.*" "" description "${top}")

troff_lines(top_lines "${top}")
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(man ".TH REVADUZOR 1 \"${date}\" \"revaduzor ${VERSION}\" \"User Commands\"
.SH NAME
revaduzor \\- list, fetch and store files of a reVaduzor store
.SH SYNOPSIS
.B revaduzor
.I subcommand
[options] [arguments]
.br
.B revaduzor \\-\\-version
.SH DESCRIPTION
${top_lines}.SH SUBCOMMANDS
")
foreach(sub IN LISTS subs)
  help_of(help ${sub})
  troff_lines(lines "${help}")
  string(APPEND man ".SS ${sub}\n${lines}")
endforeach()
# The examples of the README's section on the tool: its indented lines that run revaduzor.
file(READ "${README}" readme)
string(REGEX MATCH "\n## The `revaduzor` tool\n.*" section "${readme}")
string(REGEX REPLACE "^\n## The `revaduzor` tool\n" "" section "${section}")
string(REGEX REPLACE "\n## .*" "" section "${section}")
string(ASCII 1 separator)  # in place of ';', which would split the list of matches
string(REPLACE ";" "${separator}" section "${section}")
# A line that ends in a backslash goes on in the next: one line here.
string(REGEX REPLACE "\\\\\n +" "" section "${section}")
string(REGEX MATCHALL "\n    revaduzor [^\n]*" examples "${section}")
if(NOT examples)
  message(FATAL_ERROR "no examples in the tool's section of ${README}")
endif()
list(JOIN examples "" examples)
string(REPLACE "${separator}" ";" examples "${examples}")
string(REGEX REPLACE "\n    " "\n" examples "${examples}")
string(REGEX REPLACE "^\n" "" examples "${examples}")
troff_lines(example_lines "${examples}")
string(APPEND man ".SH EXAMPLES\n${example_lines}")
string(APPEND man ".SH SEE ALSO
.BR revaduzor-storaged (8),
/usr/share/doc/revaduzor/README.md
")
write_man_page("${MAN}" "${man}")

# The completions, as the tool writes them from its own table of subcommands and options.
foreach(shell bash zsh fish)
  execute_process(COMMAND "${TOOL}" completion ${shell} OUTPUT_FILE "${COMPLETIONS}/revaduzor.${shell}"
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${TOOL} completion ${shell} failed: ${code}")
  endif()
endforeach()
