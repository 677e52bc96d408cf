# Runs the built revaduzor as a user would, a process per command, and checks its standard
# output, standard error and exit code: every subcommand on a fresh embedded store, every
# exit-code class, --json parsed back, and no progress when standard error is a pipe.
#   cmake -DTOOL=<revaduzor> -DWORK=<scratch folder> [-DEMULATOR=wine] -P revaduzor_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)
# A listing entry's last update, as the store gives it.
set(time "[0-9-]+T[0-9:]+Z")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE WYCMDSVC_CA_FILE
                 WYCMDSVC_PART_SIZE WYCMDSVC_THREADS REVADUZOR_APP_ID REVADUZOR_USER_ID
                 REVADUZOR_REGION REVADUZOR_DISK_ID REVADUZOR_TIMEOUT)
  unset(ENV{${variable}})
endforeach()
# An empty settings file: the one beside the module would leak the developer's own settings
# in. (CMake can't set a variable to nothing; a file it names must exist.)
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")

# run(<expected exit code> <args>...): the tool in WORK, stdin from STDIN if set; leaves out,
# err and code.
function(run expected)
  set(args ${ARGN})
  set(input_args "")
  if(DEFINED STDIN)
    set(input_args INPUT_FILE "${STDIN}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${args}
                  WORKING_DIRECTORY "${WORK}" ${input_args}
                  RESULT_VARIABLE code OUTPUT_FILE "${WORK}/stdout.bin" ERROR_VARIABLE err
                  TIMEOUT 60)
  # Through a file: execute_process would turn CR LF in a captured output into LF.
  file(READ "${WORK}/stdout.bin" out)
  string(REPLACE "\r\n" "\n" err "${err}")  # Wine's console writes stderr lines with CR LF
  if(NOT code STREQUAL "${expected}")
    message(SEND_ERROR "revaduzor ${args}: exit ${code}, expected ${expected}\n"
                       "stdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(code "${code}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

function(expect_same_file what a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

function(expect_no_part_files what)
  file(GLOB_RECURSE parts "${WORK}/*.revaduzor-part*")
  if(parts)
    message(SEND_ERROR "${what}: part files left behind: ${parts}")
  endif()
endfunction()

# sh(<script>): a POSIX shell in WORK, with TOOL and RUN (the tool, under its emulator) in
# its environment; leaves code and err.
function(sh script)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "TOOL=${TOOL}" "RUN=${EMULATOR} ${TOOL}"
                          sh -c "${script}"
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code ERROR_VARIABLE err
                  OUTPUT_QUIET TIMEOUT 60)
  string(REPLACE "\r\n" "\n" err "${err}")
  set(code "${code}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The largest file, as --help states it; one byte more is refused before it is read.
set(max_file_bytes 536870912)
math(EXPR over_max_file_bytes "${max_file_bytes} + 1")
execute_process(COMMAND truncate -s ${over_max_file_bytes} "${WORK}/too-large.bin"
                COMMAND_ERROR_IS_FATAL ANY)

# A payload with every byte value but 0 (a CMake string can't hold it), line ends and
# Ctrl-Z included, which text-mode streams would rewrite.
set(bytes "")
foreach(i RANGE 1 255)
  string(ASCII ${i} c)
  string(APPEND bytes "${c}")
endforeach()
string(REPEAT "${bytes}\r\n\n" 40 payload)
file(WRITE "${WORK}/payload.bin" "${payload}")
string(REPEAT "0123456789abcdef" 200000 big)  # 3.2 MB, enough for progress to be drawn
file(WRITE "${WORK}/big.bin" "${big}")
file(WRITE "${WORK}/keep-name.txt" "name kept")

# each_subcommand(): every subcommand on a fresh store, the one the caller's S names; leaves
# /docs/from-stdin.bin there.
function(each_subcommand)
  run(0 make-folder /docs ${S})
  run(0 put payload.bin /docs/payload.bin ${S})
  expect_match("put says what it stored" "${err}" "stored /docs/payload.bin \\(10320 bytes\\)")
  if(NOT out STREQUAL "")
    message(SEND_ERROR "put wrote to stdout: ${out}")
  endif()
  run(0 make-folder /docs sub ${S})

  run(0 list /docs ${S})
  expect_match("table listing" "${out}"
    "^KIND    NAME               LAST UPDATE\nfolder  /docs/sub          ${time}\nfile    /docs/payload\\.bin  ${time}\n$")

  run(0 list /docs --json ${S})
  string(JSON count LENGTH "${out}" result entries)
  string(JSON kind0 GET "${out}" result entries 0 kind)
  string(JSON name0 GET "${out}" result entries 0 name)
  string(JSON kind1 GET "${out}" result entries 1 kind)
  string(JSON name1 GET "${out}" result entries 1 name)
  string(JSON command GET "${out}" command)
  if(NOT "${command}|${count}|${kind0}|${name0}|${kind1}|${name1}" STREQUAL
         "list|2|folder|/docs/sub|file|/docs/payload.bin")
    message(SEND_ERROR "JSON listing read back wrong: ${out}")
  endif()

  run(0 get /docs/payload.bin fetched.bin ${S})
  expect_same_file("get to a file" "${WORK}/payload.bin" "${WORK}/fetched.bin")
  expect_no_part_files("get to a file")
  run(0 get /docs/payload.bin ${S})
  expect_same_file("get to stdout" "${WORK}/payload.bin" "${WORK}/stdout.bin")

  set(STDIN "${WORK}/payload.bin")
  run(0 put - /docs/from-stdin.bin --json ${S})
  unset(STDIN)
  string(JSON stored GET "${out}" result bytes)
  if(NOT stored EQUAL 10320)
    message(SEND_ERROR "put from stdin stored ${stored} bytes: ${out}")
  endif()
  run(0 get /docs/from-stdin.bin from-stdin.bin ${S})
  expect_same_file("put from stdin" "${WORK}/payload.bin" "${WORK}/from-stdin.bin")

  # Refused from its size, before it is read: a sparse file, no time spent.
  run(3 put too-large.bin /docs/too-large.bin ${S})
  expect_match("a file above the limit" "${err}"
               "too-large\\.bin holds ${over_max_file_bytes} bytes, more than the largest file \\(${max_file_bytes} bytes\\)")

  run(0 rename /docs/payload.bin renamed.bin ${S})
  run(0 list /docs --json ${S})
  string(JSON names GET "${out}" result entries)
  expect_match("listing after rename" "${names}" "/docs/renamed\\.bin")
  if(names MATCHES "/docs/payload\\.bin")
    message(SEND_ERROR "the old name is still listed: ${names}")
  endif()

  run(0 delete /docs/renamed.bin ${S})
  run(0 remove-folder /docs/sub ${S})
  run(0 list /docs --json ${S})
  string(JSON count LENGTH "${out}" result entries)
  string(JSON name0 GET "${out}" result entries 0 name)
  if(NOT "${count}|${name0}" STREQUAL "1|/docs/from-stdin.bin")
    message(SEND_ERROR "listing after delete and remove-folder: ${out}")
  endif()
endfunction()

# cp_conveniences(): a single put or get to a folder, and local names that look like options,
# on the store the caller's S names.
file(WRITE "${WORK}/-dashed.txt" "a name like an option\n")
file(MAKE_DIRECTORY "${WORK}/into")
function(cp_conveniences)
  run(0 make-folder -p /cp/in ${S})
  # arguments | exit | the file it makes (a store path, or a local one under WORK)
  set(cases
    "put keep-name.txt /cp/in/|0|/cp/in/keep-name.txt"
    "put into/../keep-name.txt /cp/|0|/cp/keep-name.txt"
    "put -- -dashed.txt /cp/in/|0|/cp/in/-dashed.txt"
    "put keep-name.txt /cp/fetched-here.txt|0|/cp/fetched-here.txt"
    "get /cp/fetched-here.txt .|0|fetched-here.txt"
    "get /cp/in/keep-name.txt into|0|into/keep-name.txt"
    "get /cp/in/-dashed.txt into/|0|into/-dashed.txt"
    "put - /cp/in/|2|-"
    "get /cp/in/ into|2|-"
  )
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 arguments)
    list(GET fields 1 expected)
    list(GET fields 2 made)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    if(NOT made MATCHES "^[/-]")
      file(REMOVE "${WORK}/${made}")
    endif()
    # The options first: after a -- every word is an argument.
    list(POP_FRONT arguments sub)
    run(${expected} ${sub} ${S} ${arguments})
    if(made MATCHES "^/")
      run(0 get ${made} ${S})
      expect_match("${arguments}: stored as ${made}" "${out}" "^(name kept|a name like an option\n)$")
    elseif(NOT made STREQUAL "-" AND NOT EXISTS "${WORK}/${made}")
      message(SEND_ERROR "${arguments}: no ${made} written: ${err}")
    endif()
  endforeach()
  # An option-looking word that names a local file: the hint says how to name it.
  run(2 put -dashed.txt /cp/x.txt ${S})
  expect_match("a file named like an option" "${err}"
               "-dashed\\.txt was taken for an option; to name that local file, write \\.[/\\\\]-dashed\\.txt, or put it after --")
  run(2 put -dashed.txt /cp/x.txt ${S} --json)
  string(JSON hint ERROR_VARIABLE bad GET "${out}" hint)
  expect_match("the hint in the JSON error" "${hint}" "-dashed\\.txt was taken for an option")
  run(2 put no-such-dashed /cp/x.txt ${S} --frobnicate)
  if(err MATCHES "taken for an option")
    message(SEND_ERROR "a hint for an option that names no file: ${err}")
  endif()
  # Options after a --: taken for arguments, which the hint says.
  run(2 put -- -dashed.txt /cp/x.txt ${S})
  expect_match("options after --" "${err}" "after -- every word is an argument: put the options before it")
  run(0 purge /cp ${S})
endfunction()

# --- Each subcommand on a fresh embedded store --------------------------------------------
set(S --store store)
each_subcommand()
cp_conveniences()

# --- What get writes to ------------------------------------------------------------------------
# A symbolic link stays and the file it names is replaced, a dangling one's included; a link
# names its file relative to its own folder. (Under Wine a link the Linux side made is no link
# to the Windows program, which sees only the file behind it.)
if(NOT EMULATOR)
  file(MAKE_DIRECTORY "${WORK}/real" "${WORK}/links")
  file(WRITE "${WORK}/real/old.bin" "old")
  file(CREATE_LINK ../real/old.bin "${WORK}/links/to-old.bin" SYMBOLIC)
  file(CREATE_LINK ../real/new.bin "${WORK}/links/to-new.bin" SYMBOLIC)
  foreach(link to-old to-new)
    run(0 get /docs/from-stdin.bin links/${link}.bin ${S})
    if(NOT IS_SYMLINK "${WORK}/links/${link}.bin")
      message(SEND_ERROR "get replaced the link ${link}.bin with a file")
    endif()
  endforeach()
  expect_same_file("through a link" "${WORK}/payload.bin" "${WORK}/real/old.bin")
  expect_same_file("through a dangling link" "${WORK}/payload.bin" "${WORK}/real/new.bin")
endif()

# A FIFO is written through: its reader gets the file, and it stays a FIFO.
sh("mkfifo fifo && { timeout 20 cat fifo > from-fifo & } && \
    $RUN get /docs/from-stdin.bin fifo --store store; s=$?; wait; test -p fifo && exit $s")
if(NOT code EQUAL 0)
  message(SEND_ERROR "get to a FIFO: exit ${code}: ${err}")
endif()
expect_same_file("through a FIFO" "${WORK}/payload.bin" "${WORK}/from-fifo")
if(NOT EMULATOR)
  # Standard output redirected to a file, named by its descriptor: added to, as the stream is.
  # (Not /dev/stdout: a tool that replaced its target would replace that, run as root.)
  file(WRITE "${WORK}/captured" "first\n")
  file(WRITE "${WORK}/expected" "first\n${payload}")
  sh("$RUN get /docs/from-stdin.bin /dev/fd/1 --store store >> captured")
  if(NOT code EQUAL 0)
    message(SEND_ERROR "get to /dev/fd/1: exit ${code}: ${err}")
  endif()
  expect_same_file("get to /dev/fd/1" "${WORK}/expected" "${WORK}/captured")
endif()

# Two fetches to one name at once: each replaces it whole, so it ends as one of the two.
string(REPEAT "fedcba9876543210" 150000 other)
file(WRITE "${WORK}/other.bin" "${other}")
run(0 put big.bin /docs/big.bin ${S})
run(0 put other.bin /docs/other.bin ${S})
file(SHA256 "${WORK}/big.bin" big_sum)
file(SHA256 "${WORK}/other.bin" other_sum)
foreach(round RANGE 1 4)
  sh("$RUN get /docs/big.bin both.bin --store store & a=$!; \
      $RUN get /docs/other.bin both.bin --store store & b=$!; wait $a && wait $b")
  file(SHA256 "${WORK}/both.bin" both_sum)
  if(NOT code EQUAL 0 OR NOT (both_sum STREQUAL big_sum OR both_sum STREQUAL other_sum))
    message(SEND_ERROR "two gets to one name, round ${round}: exit ${code}, a mix left: ${err}")
  endif()
endforeach()
expect_no_part_files("two gets to one name")

# Standard input that was read from already is read on from where it is, a file or not.
sh("(dd bs=10 count=1 status=none >/dev/null; $RUN put - /docs/rest.bin --store store) < big.bin")
if(NOT code EQUAL 0)
  message(SEND_ERROR "put of standard input read from already: exit ${code}: ${err}")
endif()
run(0 get /docs/rest.bin rest.bin ${S})
file(SIZE "${WORK}/big.bin" big_size)
file(SIZE "${WORK}/rest.bin" rest_size)
math(EXPR rest_expected "${big_size} - 10")
if(NOT rest_size EQUAL rest_expected)
  message(SEND_ERROR "standard input read from already: ${rest_size} bytes stored, not ${rest_expected}")
endif()

# Standard input is refused as soon as it passes the largest file.
sh("head -c ${over_max_file_bytes} /dev/zero | $RUN put - /docs/too-large.bin --store store")
if(NOT code EQUAL 3 OR NOT err MATCHES "standard input holds more than the largest file \\(${max_file_bytes} bytes\\)")
  message(SEND_ERROR "too much on standard input: exit ${code}: ${err}")
endif()
run(0 --help)
expect_match("--help states the largest file" "${out}" "largest file is ${max_file_bytes} bytes")

# --- Double-byte names, in either region's encoding ---------------------------------------
# The tool takes names in its own code set (UTF-8 here; under Wine the code page 936 the locale
# gives it) and the library sends them in the region's: gb2312 for CN, big5 otherwise. What it
# prints comes back in its own code set.
set(ENV{LANG} zh_CN.UTF-8)
set(ENV{LC_ALL} zh_CN.UTF-8)
if(EMULATOR)
  string(ASCII 214 208 206 196 shown)  # GBK
else()
  set(shown "中文")
endif()
foreach(region CN TW)
  run(0 make-folder /${region}-中文 --region ${region} ${S})
  run(0 put keep-name.txt /${region}-中文/中文.txt --region ${region} ${S})
  run(0 list /${region}-中文 --region ${region} ${S})
  expect_match("${region} listing" "${out}" "\nfile  /${region}-${shown}/${shown}\\.txt  ${time}\n$")
  run(0 get /${region}-中文/中文.txt --region ${region} ${S})
  expect_match("${region} fetch" "${out}" "^name kept$")
endforeach()
# No character of it exists in gb2312: refused before anything is sent. (Under Wine the
# command line reaches the tool in its code page already, with such characters lost.)
if(NOT EMULATOR)
  run(3 put keep-name.txt /docs/ไทย.txt ${S})
  expect_match("a name gb2312 can't hold" "${err}" "can't be written in gb2312")
endif()

# --- --json is UTF-8 whatever the locale or code page -----------------------------------------
run(0 make-folder / json-中文 ${S})
run(0 put keep-name.txt /json-中文/中文.txt ${S})
run(0 put keep-name.txt /json-中文/日本.txt ${S})
# expect_utf8_listing(<what>): out is the listing of /json-中文, both names whole, in UTF-8.
function(expect_utf8_listing what)
  string(JSON folder ERROR_VARIABLE bad GET "${out}" result folder)
  if(NOT folder STREQUAL "/json-中文")
    message(SEND_ERROR "${what}: folder '${folder}' (${bad}): ${out}")
  endif()
  set(names "")
  string(JSON count ERROR_VARIABLE bad LENGTH "${out}" result entries)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${out}" result entries ${i} name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  list(SORT names)
  if(NOT names STREQUAL "/json-中文/中文.txt;/json-中文/日本.txt")
    message(SEND_ERROR "${what}: names '${names}': ${out}")
  endif()
endfunction()
# expect_utf8_error(<what>): out is the error of a get of /json-中文/missing.txt.
function(expect_utf8_error what)
  string(JSON message ERROR_VARIABLE bad GET "${out}" message)
  if(NOT message MATCHES "/json-中文/missing\\.txt")
    message(SEND_ERROR "${what}: message '${message}' (${bad}): ${out}")
  endif()
endfunction()
if(EMULATOR)
  # Code page 936 (GBK): the command line reaches the tool in it, names leave it in UTF-8.
  run(0 list /json-中文 ${S} --json)
  expect_utf8_listing("--json under code page 936")
  run(5 get /json-中文/missing.txt out.bin ${S} --json)
  expect_utf8_error("a --json error under code page 936")
else()
  execute_process(COMMAND locale -a OUTPUT_VARIABLE locales)
  if(NOT locales MATCHES "zh_CN\\.gbk")
    message(SEND_ERROR "the zh_CN.GBK locale is missing, so --json can't be tried under GBK: "
                       "scripts/install-deps.sh makes it (localedef -i zh_CN -f GBK zh_CN.GBK)")
  else()
    set(ENV{LANG} zh_CN.GBK)
    set(ENV{LC_ALL} zh_CN.GBK)
    string(ASCII 214 208 206 196 gbk)  # the folder's name in GBK, as a user there types it
    run(0 list /json-${gbk} ${S} --json)
    expect_utf8_listing("--json under zh_CN.GBK")
    run(5 get /json-${gbk}/missing.txt out.bin ${S} --json)
    expect_utf8_error("a --json error under zh_CN.GBK")
  endif()
  # Under the C locale the names stay whole and distinct, not '?'.
  set(ENV{LANG} C)
  set(ENV{LC_ALL} C)
  run(0 list /json-中文 ${S} --json)
  expect_utf8_listing("--json under LANG=C")
endif()
unset(ENV{LANG})
unset(ENV{LC_ALL})

# --- Names that hold control characters are quoted in messages --------------------------------
# A name no character of which is a control one is shown as it is; any other in $'...' quotes.
string(ASCII 27 esc)
string(ASCII 1 soh)
set(names "a\nb" "tab\there" "${esc}c reset" "it's\n" "${soh}" "it's plain")
set(shown_as [[\$'a\\nb']] [[\$'tab\\there']] [[\$'\\x1bc reset']] [[\$'it\\'s\\n']]
             [[\$'\\x01']] [[it's plain]])
if(NOT EMULATOR)
  # In UTF-8 (the C locale is taken as its UTF-8 form): a C1 control, and a byte that starts
  # no character.
  string(ASCII 194 155 c1)
  string(ASCII 255 stray)
  list(APPEND names "csi${c1}" "${stray}x")
  list(APPEND shown_as [[\$'csi\\xc2\\x9b']] [[\$'\\xffx']])
endif()
foreach(name shown IN ZIP_LISTS names shown_as)
  run(1 put "${name}" /docs/quoted.txt ${S})
  expect_match("a local name quoted" "${err}" "^revaduzor: cannot open ${shown} for reading: [^\n]+\n$")
endforeach()
# A store path too: refused by the service, and named in the message that says so.
run(6 make-folder /docs "new\nline" ${S})
expect_match("a remote name quoted" "${err}" [[make-folder /docs \$'new\\nline': ]])

# --- Every exit-code class ------------------------------------------------------------------
file(WRITE "${WORK}/keep.txt" "keep me")
# exit code | arguments | JSON "error"
set(cases
  "2|list --no-such-flag|usage"
  "2|frobnicate|usage"
  "2|get|usage"
  "2|list --disk-id twelve|usage"
  "3|get /docs/a:b out.bin|refused-argument"
  "3|rename /docs/from-stdin.bin new%name|refused-argument"
  "5|get /docs/missing.bin out.bin|not-found"
  "5|put payload.bin /no-such-folder/x.bin|not-found"
  "6|get /../outside.bin out.bin|service-status"
  "6|put payload.bin /docs/from-stdin.bin --only-new|service-status"
  "6|remove-folder /docs|service-status"
  "7|put big.bin /docs/big.bin --timeout 1|transport"
  "1|put no-such-local-file.bin /docs/x.bin|local-file"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 arguments)
  list(GET fields 2 error)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  run(${expected} ${arguments} ${S} --json)
  string(JSON got ERROR_VARIABLE bad GET "${out}" error)
  if(NOT got STREQUAL error)
    message(SEND_ERROR "${arguments}: JSON error '${got}' (${bad}), expected '${error}': ${out}")
  endif()
  string(JSON message ERROR_VARIABLE bad GET "${out}" message)
  expect_match("${arguments}: the JSON error says why" "${message}" ".")
  # A status only where the service gave one.
  string(JSON status ERROR_VARIABLE no_status GET "${out}" status)
  if(expected MATCHES "^[1-4]$" AND NOT no_status)
    message(SEND_ERROR "${arguments}: a status where none exists: ${out}")
  elseif(expected MATCHES "^[56]$" AND no_status)
    message(SEND_ERROR "${arguments}: no status: ${out}")
  endif()
  if(expected EQUAL 2)
    expect_match("usage error is explained" "${err}" ".")
  else()
    expect_match("${arguments} explains itself on stderr" "${err}" "^revaduzor: ")
  endif()
endforeach()

# The messages say what a path is, in the words of the action, not the status's name.
run(0 make-folder /docs kinds ${S})
# exit code | arguments | what the message says
set(messages
  "5|get /docs/missing.bin out.bin|no such file"
  "5|list /no-such-folder|no such folder"
  "5|put keep.txt /no-such-folder/x.txt|no such folder on its way"
  "6|get /docs/kinds out.bin|is a folder"
  "6|list /docs/big.bin|is a file"
)
foreach(case IN LISTS messages)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 arguments)
  list(GET fields 2 said)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  run(${expected} ${arguments} ${S})
  expect_match("${arguments}" "${err}" "^revaduzor: [^\n]*: ${said} \\(status [0-9]+\\)\n$")
endforeach()

# A reader that closes the pipe early (`get ... | head`) is no error worth a message.
if(NOT EMULATOR)
  sh("$RUN get /docs/big.bin - --store store | head -c 10 >/dev/null")
  if(NOT err STREQUAL "")
    message(SEND_ERROR "get into a closed pipe said: ${err}")
  endif()
endif()

# A failed fetch leaves the target as it was, with nothing beside it.
run(5 get /docs/missing.bin keep.txt ${S})
file(READ "${WORK}/keep.txt" kept)
if(NOT kept STREQUAL "keep me" OR EXISTS "${WORK}/keep.txt.revaduzor-part")
  message(SEND_ERROR "a failed get touched its target: '${kept}'")
endif()

# Not sent: the command service offers no service.
set(ENV{WYCMDSVC_ROUTE} none)
run(4 list /docs ${S} --json)
string(JSON got GET "${out}" error)
expect_match("not sent" "${got}" "^not-sent$")
unset(ENV{WYCMDSVC_ROUTE})

# --- Error 1007 says which setting is unusable, and why ------------------------------------------
set(ENV{WYCMDSVC_PART_SIZE} 0)
run(8 list /docs ${S})
expect_match("settings error" "${err}"
  "settings unusable \\(status 1007\\): part_size '0' \\(environment WYCMDSVC_PART_SIZE\\) must be")
unset(ENV{WYCMDSVC_PART_SIZE})
file(MAKE_DIRECTORY "${WORK}/a-folder")
file(WRITE "${WORK}/empty-secret" "\r\n")
file(WRITE "${WORK}/good-secret" "a secret\n")
file(WRITE "${WORK}/typo.conf" "# a comment\nendpont = 127.0.0.1:1\n")
file(WRITE "${WORK}/relative.conf"
     "route = network\nendpoint = 127.0.0.1:1\nsecret_file = no-such-secret\n")
# settings file | arguments | what the message says
set(cases
  "no-settings.conf|--endpoint 127.0.0.1:1 --secret-file no-such-secret|secret file no-such-secret \\(--secret-file\\) does not exist"
  "no-settings.conf|--endpoint 127.0.0.1:1 --secret-file a-folder|secret file a-folder \\(--secret-file\\) can't be read"
  "no-settings.conf|--endpoint 127.0.0.1:1 --secret-file empty-secret|secret file empty-secret \\(--secret-file\\) is empty"
  "no-settings.conf|--endpoint localhost --secret-file good-secret|endpoint 'localhost' \\(--endpoint\\) is not host:port"
  "typo.conf|--store store|line 2 of [^ ]*typo\\.conf: unknown key 'endpont' \\(did you mean 'endpoint'\\?\\)"
  "relative.conf|-|secret file no-such-secret \\(settings file [^)]*relative\\.conf\\) does not exist.+a relative secret_file is taken from the current folder"
  "missing.conf|--store store|settings file [^ ]*missing\\.conf that WYCMDSVC_SETTINGS names can't be read"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 settings_file)
  list(GET fields 1 arguments)
  list(GET fields 2 pattern)
  if(arguments STREQUAL "-")
    set(arguments "")
  endif()
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  set(ENV{WYCMDSVC_SETTINGS} "${WORK}/${settings_file}")
  run(8 list /docs ${arguments})
  expect_match("1007 explained" "${err}" "status 1007\\): [^\n]*${pattern}")
endforeach()
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
# Set empty, it names no file at all, on both sides.
sh("WYCMDSVC_SETTINGS= $RUN make-folder /here --store store --verbose")
if(NOT code EQUAL 0 OR NOT err MATCHES "settings file \\(none\\) \\(environment WYCMDSVC_SETTINGS\\)")
  message(SEND_ERROR "WYCMDSVC_SETTINGS set empty: exit ${code}: ${err}")
endif()
# What --verbose says is what the command service uses: with no file, every value its
# default, the store in the user's data folder (the request lands there).
if(NOT EMULATOR)
  sh("WYCMDSVC_SETTINGS= XDG_DATA_HOME=\"$PWD/xdg\" $RUN make-folder /defaults --verbose")
  expect_match("route by default" "${err}" "setting route = inprocess \\(default\\)")
  expect_match("part size by default" "${err}" "setting part_size = 65536 \\(default\\)")
  expect_match("store in the data folder" "${err}"
    "setting store = ${WORK}/xdg/revaduzor \\(default: the user's data folder\\)")
  file(GLOB_RECURSE made LIST_DIRECTORIES true "${WORK}/xdg/revaduzor/*")
  expect_match("the request landed in the data folder" "${made}" "/defaults")
  # The file beside the command service's module (a copy of it, loaded first): read when
  # WYCMDSVC_SETTINGS is unset, and not at all when it is set empty, as --verbose says.
  get_filename_component(tool_dir "${TOOL}" DIRECTORY)
  file(MAKE_DIRECTORY "${WORK}/beside")
  file(COPY_FILE "${tool_dir}/libWYCmdSvc.so" "${WORK}/beside/libWYCmdSvc.so")
  file(WRITE "${WORK}/beside/WYCmdSvc.conf" "part_size = 4096\n")
  sh("unset WYCMDSVC_SETTINGS; LD_LIBRARY_PATH=\"$PWD/beside\" $RUN make-folder / beside --store store --verbose")
  expect_match("the file beside the module" "${err}"
    "settings file ${WORK}/beside/WYCmdSvc.conf \\(beside the command service\\)")
  expect_match("a value from the file beside the module" "${err}"
    "setting part_size = 4096 \\(settings file ${WORK}/beside/WYCmdSvc.conf\\)")
  sh("WYCMDSVC_SETTINGS= LD_LIBRARY_PATH=\"$PWD/beside\" $RUN make-folder / beside --store store --verbose")
  expect_match("no file when set empty" "${err}" "settings file \\(none\\)")
  expect_match("no value from it" "${err}" "setting part_size = 65536 \\(default\\)")
endif()

# --- Settings: flag over environment over settings file over default ------------------------
file(WRITE "${WORK}/secret" "do-not-print-this-secret\n")
file(WRITE "${WORK}/settings.conf" "store = from-file\nsecret_file = secret\n")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/settings.conf")
run(0 make-folder /here --verbose)
expect_match("store from the settings file" "${err}"
             "setting store = from-file \\(settings file [^\n]*settings.conf\\)")
expect_match("secret file named" "${err}" "setting secret_file = secret")
set(ENV{WYCMDSVC_STORE} from-env)
run(0 make-folder /here --verbose)
expect_match("store from the environment" "${err}"
             "setting store = from-env \\(environment WYCMDSVC_STORE\\)")
run(0 make-folder /here --verbose --store from-flag --user-id flag-user)
expect_match("store from the flag" "${err}" "setting store = from-flag \\(--store\\)")
expect_match("user from the flag" "${err}" "setting user-id = flag-user \\(--user-id\\)")
if(err MATCHES "do-not-print-this-secret")
  message(SEND_ERROR "--verbose printed the secret")
endif()
unset(ENV{WYCMDSVC_STORE})
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
foreach(folder from-file from-env from-flag)
  file(GLOB_RECURSE made LIST_DIRECTORIES true "${WORK}/${folder}/*")
  if(NOT made MATCHES "/here")
    message(SEND_ERROR "the request did not land in ${folder}")
  endif()
endforeach()

# --- No progress when standard error is a pipe ------------------------------------------------
run(0 put big.bin /docs/big.bin ${S})
run(0 get /docs/big.bin big-copy.bin ${S})
expect_same_file("a 3.2 MB round trip" "${WORK}/big.bin" "${WORK}/big-copy.bin")
if(NOT err MATCHES "^revaduzor: fetched [^\n]*\n$")
  message(SEND_ERROR "more than the one message on a pipe: '${err}'")
endif()
run(0 get /docs/big.bin big-copy.bin ${S} --quiet)
if(NOT err STREQUAL "")
  message(SEND_ERROR "--quiet still wrote: '${err}'")
endif()
# Input that takes a second to arrive: long enough for progress, were it drawn.
execute_process(
  COMMAND sh -c "{ printf abc; sleep 1; } | ${EMULATOR} '${TOOL}' put - /docs/slow.txt --store store"
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_QUIET TIMEOUT 60)
string(REPLACE "\r\n" "\n" err "${err}")
if(NOT code EQUAL 0 OR err MATCHES "\r" OR NOT err MATCHES "^revaduzor: stored [^\n]*\n$")
  message(SEND_ERROR "a slow put on a pipe: exit ${code}, stderr '${err}'")
endif()

# --- Shell completion, from the tool's own table of subcommands and options -------------------
# shell | what is typed | what must be offered
set(cases
  "bash|revaduzor pur|^ purge \n$"
  "bash|revaduzor make-folder --pa|^ --parents \n$"
  "bash|revaduzor delete -| --recursive "
  "fish|revaduzor pur|^purge\t"
  "fish|revaduzor make-folder --pa|^--parents\t"
  "fish|revaduzor put --only|^--only-new\t"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 shell)
  list(GET fields 1 typed)
  list(GET fields 2 offered)
  run(0 completion ${shell})
  file(WRITE "${WORK}/completion.${shell}" "${out}")
  if(shell STREQUAL "bash")
    set(ask ". ./completion.bash; COMP_WORDS=(${typed}); COMP_CWORD=$((\${#COMP_WORDS[@]} - 1)); _revaduzor; echo \" \${COMPREPLY[*]} \"")
    set(program bash)
  else()
    set(ask "source completion.fish; complete -C '${typed}'")
    find_program(fish_program fish)
    set(program "${fish_program}")
  endif()
  if(NOT program)
    message(STATUS "no ${shell} here: its completion is not tried")
    continue()
  endif()
  execute_process(COMMAND ${program} -c "${ask}" WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE got ERROR_VARIABLE got_err TIMEOUT 30)
  expect_match("${shell} completion of '${typed}'" "${got}" "${offered}")
endforeach()
run(0 completion zsh)
expect_match("zsh completion" "${out}" "^#compdef revaduzor\n.*'purge:[^\n]*\n.*'--parents\\[")
find_program(zsh_program zsh)
if(zsh_program)
  file(WRITE "${WORK}/completion.zsh" "${out}")
  execute_process(COMMAND ${zsh_program} -n completion.zsh WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE zsh_read ERROR_VARIABLE zsh_err TIMEOUT 30)
  if(NOT zsh_read EQUAL 0)
    message(SEND_ERROR "zsh can't read its completion: ${zsh_err}")
  endif()
endif()
run(2 completion tcsh)

# --- --help on each subcommand ------------------------------------------------------------------
foreach(sub list get put rename delete make-folder remove-folder purge)
  run(0 ${sub} --help)
  expect_match("${sub} --help" "${out}" "Usage: [^\n]*${sub}.*--store.*--json")
endforeach()

if(POSIX_SHELL)
  # Interrupted while it waits for its input: nothing is stored. The tool is the pipeline's
  # last process, so $! is its id.
  execute_process(
    COMMAND sh -c "cd '${WORK}' && { sleep 5 2>/dev/null | '${TOOL}' put - /docs/never.bin --store store & \
                   pid=$!; sleep 1; kill -INT $pid; wait $pid; }"
    RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_QUIET TIMEOUT 60)
  if(NOT code EQUAL 130)
    message(SEND_ERROR "interrupted put: exit ${code}: ${err}")
  endif()
  run(5 get /docs/never.bin ${S})

  # On a terminal (script gives it one) a transfer that takes a while shows its progress;
  # --quiet hides it.
  foreach(quiet "" --quiet)
    execute_process(
      COMMAND script -qec "cd '${WORK}' && { printf abc; sleep 1; } | \
                           '${TOOL}' put - /docs/slow.txt --store store ${quiet}" /dev/null
      RESULT_VARIABLE code OUTPUT_VARIABLE terminal ERROR_VARIABLE terminal TIMEOUT 60)
    if(NOT code EQUAL 0)
      message(SEND_ERROR "put on a terminal: exit ${code}: ${terminal}")
    elseif(quiet STREQUAL "" AND NOT terminal MATCHES "\rread 3 B  [0-9.]+ B/s")
      message(SEND_ERROR "no progress on a terminal: '${terminal}'")
    elseif(quiet STREQUAL "--quiet" AND NOT terminal STREQUAL "")
      message(SEND_ERROR "--quiet on a terminal still wrote: '${terminal}'")
    endif()
  endforeach()
endif()

# --- The same against the daemon, over the network route ------------------------------------
# The daemon runs natively, the tool natively or under Wine. Each daemon gets a fresh root in
# WORK; `timeout` ends it should this script die before stopping it.

include(${CMAKE_CURRENT_LIST_DIR}/daemon.cmake)

# run_failing(<exit code> <JSON error> <message pattern> <args>...): a failure with --json.
function(run_failing expected error pattern)
  run(${expected} ${ARGN} --json)
  string(JSON got ERROR_VARIABLE bad GET "${out}" error)
  if(NOT got STREQUAL error)
    message(SEND_ERROR "${ARGN}: JSON error '${got}' (${bad}), expected '${error}': ${out}")
  endif()
  expect_match("${ARGN} explains itself on stderr" "${err}" "^revaduzor: [^\n]*${pattern}")
endfunction()

if(NOT DAEMON OR NOT EXISTS "${DAEMON}")
  message(STATUS "no revaduzor-storaged to run against (${DAEMON}): the daemon cases are skipped")
  return()
endif()

set(ENV{REVADUZOR_USER_ID} tester)
issue_user_key(user tester)
issue_user_key(other someone-else)
file(WRITE "${WORK}/stall" "stall-after-0\n")
start_daemon(daemon)
# A daemon that answers nothing: the first line of its fault file holds for every request.
start_daemon(stalling --enable-faults --fault-file "${WORK}/stall" --io-timeout-ms 3000)

set(S --endpoint 127.0.0.1:${daemon_port} --key-file user.key)
each_subcommand()
cp_conveniences()
file(GLOB_RECURSE stored "${WORK}/daemon/root/*")
expect_match("the daemon holds the file" "${stored}" "/docs/from-stdin\\.bin")
run(0 list /docs ${S} --verbose)
expect_match("the route in effect" "${err}" "setting route = network")
expect_match("the endpoint in effect" "${err}"
             "setting endpoint = 127\\.0\\.0\\.1:${daemon_port} \\(--endpoint\\)")

# The endpoint variable alone means the network route, as --endpoint does.
set(ENV{WYCMDSVC_ENDPOINT} 127.0.0.1:${daemon_port})
set(ENV{WYCMDSVC_SECRET_FILE} "${WORK}/user.key")
run(0 make-folder /via-variable --store store)
unset(ENV{WYCMDSVC_ENDPOINT})
unset(ENV{WYCMDSVC_SECRET_FILE})
file(GLOB_RECURSE made LIST_DIRECTORIES true "${WORK}/daemon/root/*")
expect_match("WYCMDSVC_ENDPOINT implies the network route" "${made}" "/via-variable")

run_failing(5 not-found "" get /docs/missing.bin out.bin ${S})
# --secret-file is the old name of --key-file.
run(0 list /docs --endpoint 127.0.0.1:${daemon_port} --secret-file user.key)
# The daemon answers 401 to a request signed with another user's key.
run_failing(8 authentication-or-settings "authentication refused"
            list /docs --endpoint 127.0.0.1:${daemon_port} --key-file other.key)
run_failing(7 transport "timed out" put keep.txt /stalled.txt --timeout 500
            --endpoint 127.0.0.1:${stalling_port} --key-file user.key)

# A daemon with a smaller largest file: a file of exactly that size is stored and comes back,
# one byte more is refused.
start_daemon(small --max-file-bytes 4096)
string(REPEAT "0123456789abcdef" 256 limit)
file(WRITE "${WORK}/limit.bin" "${limit}")
file(WRITE "${WORK}/over-limit.bin" "${limit}!")
set(SMALL --endpoint 127.0.0.1:${small_port} --key-file user.key)
run(0 put limit.bin /limit.bin ${SMALL})
run(0 get /limit.bin limit-back.bin ${SMALL})
expect_same_file("a file of the daemon's largest size" "${WORK}/limit.bin" "${WORK}/limit-back.bin")
run_failing(6 service-status "too large" put over-limit.bin /over-limit.bin ${SMALL})
stop_daemon(small)

stop_daemon(daemon)
run_failing(7 transport "could not connect" list /docs ${S})
stop_daemon(stalling)

# --- Over TLS, with the test certificates (tests/tls/make-certificates.cmake) ---------------
# The daemon's certificate is for localhost; the tool trusts the test CA alone (--ca-file).
file(COPY "${TLS_DIR}/ca.pem" "${TLS_DIR}/other-ca.pem" DESTINATION "${WORK}")
start_daemon(tls --tls-cert "${TLS_DIR}/server.pem" --tls-key "${TLS_DIR}/server.key")
set(T --endpoint https://localhost:${tls_port} --key-file user.key --ca-file ca.pem)
file(WRITE "${WORK}/tls.txt" "sent over TLS\n")
run(0 put tls.txt /tls.txt ${T} --verbose)
expect_match("the CA in effect" "${err}" "setting ca_file = ca\\.pem \\(--ca-file\\)")
run(0 get /tls.txt tls-back.txt ${T})
expect_same_file("a file over TLS" "${WORK}/tls.txt" "${WORK}/tls-back.txt")
run(0 list / ${T})
expect_match("the listing over TLS" "${out}" "tls\\.txt")
# The CA from the environment, as from the settings file.
set(ENV{WYCMDSVC_CA_FILE} ca.pem)
run(0 list / --endpoint https://localhost:${tls_port} --key-file user.key)
unset(ENV{WYCMDSVC_CA_FILE})
run_failing(8 authentication-or-settings "certificate did not verify"
            list / --endpoint https://localhost:${tls_port} --key-file user.key
            --ca-file other-ca.pem)
run_failing(8 authentication-or-settings "ca_file 'no-such-ca\\.pem' \\(--ca-file\\) can't be read"
            list / --endpoint https://localhost:${tls_port} --key-file user.key
            --ca-file no-such-ca.pem)
start_daemon(other_name --tls-cert "${TLS_DIR}/other-name.pem" --tls-key "${TLS_DIR}/other-name.key")
run_failing(8 authentication-or-settings "certificate did not verify"
            put tls.txt /misnamed.txt --endpoint https://localhost:${other_name_port}
            --key-file user.key --ca-file ca.pem)
file(GLOB_RECURSE misnamed "${WORK}/other_name/root/*misnamed*")
if(misnamed)
  message(SEND_ERROR "a daemon with another name's certificate got the file: ${misnamed}")
endif()
stop_daemon(other_name)
# Plain HTTP to the TLS port is closed unanswered.
run_failing(7 transport "connection lost" list / --endpoint 127.0.0.1:${tls_port} --key-file user.key)
stop_daemon(tls)
