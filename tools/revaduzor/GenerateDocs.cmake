# The manual page and the bash completion of revaduzor, made at build time from its own
# --help, so they name every subcommand and option the built tool has.
#   cmake -DTOOL=<revaduzor> -DVERSION=<x.y.z> -DMAN=<revaduzor.1.gz> -DCOMPLETION=<file>
#         -P GenerateDocs.cmake
cmake_minimum_required(VERSION 3.25)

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

# The option names of a help text: the lines that start with one, up to the description.
function(options_of out text)
  set(names "")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  (-[^ ]*)")
      string(REGEX MATCHALL "--?[A-Za-z][A-Za-z0-9-]*" found "${CMAKE_MATCH_1}")
      list(APPEND names ${found})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names " " names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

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
options_of(top_options "${top}")
set(cases "")
foreach(sub IN LISTS subs)
  help_of(help ${sub})
  troff_lines(lines "${help}")
  string(APPEND man ".SS ${sub}\n${lines}")
  options_of(options "${help}")
  string(APPEND cases "        ${sub}) options=\"${options}\" ;;\n")
endforeach()
string(APPEND man ".SH SEE ALSO
.BR revaduzor-storaged (8),
/usr/share/doc/revaduzor/README.md
")
file(WRITE "${MAN}.in" "${man}")
execute_process(COMMAND gzip -9n -c "${MAN}.in" OUTPUT_FILE "${MAN}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${zipped}")
endif()

list(JOIN subs " " sub_words)
file(WRITE "${COMPLETION}" "# bash completion for revaduzor ${VERSION}, made from its --help
_revaduzor() {
    local cur=\${COMP_WORDS[COMP_CWORD]} sub= options i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case \${COMP_WORDS[i]} in
            -*) ;;
            *) sub=\${COMP_WORDS[i]}; break ;;
        esac
    done
    case \$sub in
        '') COMPREPLY=(\$(compgen -W \"${sub_words} ${top_options}\" -- \"\$cur\")); return ;;
${cases}        *) options= ;;
    esac
    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))
    else
        # Local files and folders; store paths have no completion.
        compopt -o filenames 2>/dev/null
        COMPREPLY=(\$(compgen -f -- \"\$cur\"))
    fi
}
complete -F _revaduzor revaduzor
")
