# The manual page of revaduzor-storaged, made at build time from its own --help and that of
# each of its subcommands, so it names every option the built daemon has.
#   cmake -DTOOL=<revaduzor-storaged> -DVERSION=<x.y.z> -DMAN=<revaduzor-storaged.8.gz>
#         -P GenerateManPage.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ManPageText.cmake)

help_of(top)
troff_lines(top_lines "${top}")
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(man ".TH REVADUZOR-STORAGED 8 \"${date}\" \"revaduzor-storaged ${VERSION}\" \"System Administration\"
.SH NAME
revaduzor-storaged \\- the reference storage service over the network
.SH SYNOPSIS
.B revaduzor-storaged
\\-\\-secret\\-file
.I file
[options]
.br
.B revaduzor-storaged user\\-key
\\-\\-secret\\-file
.I file
\\-\\-app\\-id
.I app
\\-\\-user\\-id
.I user
[options]
.br
.B revaduzor-storaged revoke
\\-\\-app\\-id
.I app
\\-\\-user\\-id
.I user
[options]
.br
.B revaduzor-storaged \\-\\-version
.SH DESCRIPTION
${top_lines}.SH SUBCOMMANDS
")
foreach(sub user-key revoke)
  help_of(help ${sub})
  troff_lines(lines "${help}")
  string(APPEND man ".SS ${sub}\n${lines}")
endforeach()
string(APPEND man ".SH SEE ALSO
.BR revaduzor (1),
/usr/share/doc/revaduzor/README.md
")
write_man_page("${MAN}" "${man}")
