# Runs the built revaduzor as a user would, a process per command, and checks its standard
# output, standard error and exit code: every subcommand on a fresh embedded store, every
# exit-code class, --json parsed back, and no progress when standard error is a pipe.
#   cmake -DTOOL=<revaduzor> -DWORK=<scratch folder> [-DEMULATOR=wine] -P revaduzor_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE
                 WYCMDSVC_PART_SIZE WYCMDSVC_THREADS REVADUZOR_APP_ID REVADUZOR_USER_ID
                 REVADUZOR_REGION REVADUZOR_DISK_ID REVADUZOR_TIMEOUT)
  unset(ENV{${variable}})
endforeach()
# No settings file: the one beside the module would leak the developer's own settings in.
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

function(expect_match what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(SEND_ERROR "${what}: '${text}' does not match '${pattern}'")
  endif()
endfunction()

function(expect_same_file what a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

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
    "^KIND    NAME               LAST UPDATE\nfolder  /docs/sub          -\nfile    /docs/payload\\.bin  -\n$")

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
  if(EXISTS "${WORK}/fetched.bin.revaduzor-part")
    message(SEND_ERROR "get left its part file behind")
  endif()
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

# --- Each subcommand on a fresh embedded store --------------------------------------------
set(S --store store)
each_subcommand()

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
  expect_match("${region} listing" "${out}" "\nfile  /${region}-${shown}/${shown}\\.txt  -\n$")
  run(0 get /${region}-中文/中文.txt --region ${region} ${S})
  expect_match("${region} fetch" "${out}" "^name kept$")
endforeach()
# No character of it exists in gb2312: refused before anything is sent. (Under Wine the
# command line reaches the tool in its code page already, with such characters lost.)
if(NOT EMULATOR)
  run(3 put keep-name.txt /docs/ไทย.txt ${S})
  expect_match("a name gb2312 can't hold" "${err}" "can't be written in gb2312")
endif()
unset(ENV{LANG})
unset(ENV{LC_ALL})

# --- Every exit-code class ------------------------------------------------------------------
file(WRITE "${WORK}/keep.txt" "keep me")
# exit code | arguments | JSON "error" or - when no JSON is printed
set(cases
  "2|list --no-such-flag|-"
  "2|frobnicate|-"
  "2|get|-"
  "2|list --disk-id twelve|-"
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
  if(error STREQUAL "-")
    run(${expected} ${arguments} ${S})
    expect_match("usage error is explained" "${err}" ".")
  else()
    run(${expected} ${arguments} ${S} --json)
    string(JSON got ERROR_VARIABLE bad GET "${out}" error)
    if(NOT got STREQUAL error)
      message(SEND_ERROR "${arguments}: JSON error '${got}' (${bad}), expected '${error}': ${out}")
    endif()
    expect_match("${arguments} explains itself on stderr" "${err}" "^revaduzor: ")
  endif()
endforeach()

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

# Settings: a value the command service can't use.
set(ENV{WYCMDSVC_PART_SIZE} 0)
run(8 list /docs ${S})
expect_match("settings error" "${err}" "settings unusable \\(status 1007\\)")
unset(ENV{WYCMDSVC_PART_SIZE})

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

# --- --help on each subcommand ------------------------------------------------------------------
foreach(sub list get put rename delete make-folder remove-folder)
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

# The daemon holds the master key; the tool holds only its user's key, issued from it.
string(RANDOM LENGTH 40 secret)
file(WRITE "${WORK}/secret" "${secret}\n")
set(ENV{REVADUZOR_USER_ID} tester)
foreach(key user:tester other:someone-else)
  string(REPLACE ":" ";" key "${key}")
  list(GET key 0 name)
  list(GET key 1 user)
  execute_process(COMMAND "${DAEMON}" user-key --secret-file "${WORK}/secret" --app-id revaduzor
                          --user-id ${user}
                  OUTPUT_FILE "${WORK}/${name}.key" RESULT_VARIABLE issued TIMEOUT 20)
  file(READ "${WORK}/${name}.key" issued_key)
  if(NOT issued EQUAL 0 OR NOT issued_key MATCHES "^[0-9a-f]+\n$")
    message(SEND_ERROR "user-key for ${user}: exit ${issued}, printed '${issued_key}'")
  endif()
endforeach()
file(WRITE "${WORK}/stall" "stall-after-0\n")
start_daemon(daemon)
# A daemon that answers nothing: the first line of its fault file holds for every request.
start_daemon(stalling --enable-faults --fault-file "${WORK}/stall" --io-timeout-ms 3000)

set(S --endpoint 127.0.0.1:${daemon_port} --key-file user.key)
each_subcommand()
file(GLOB_RECURSE stored "${WORK}/daemon/root/*")
expect_match("the daemon holds the file" "${stored}" "/docs/from-stdin\\.bin")
run(0 list /docs ${S} --verbose)
expect_match("the route in effect" "${err}" "setting route = network")
expect_match("the endpoint in effect" "${err}"
             "setting endpoint = 127\\.0\\.0\\.1:${daemon_port} \\(--endpoint\\)")

run_failing(5 not-found "" get /docs/missing.bin out.bin ${S})
# --secret-file is the old name of --key-file.
run(0 list /docs --endpoint 127.0.0.1:${daemon_port} --secret-file user.key)
# The daemon answers 401 to a request signed with another user's key.
run_failing(8 authentication-or-settings "authentication refused"
            list /docs --endpoint 127.0.0.1:${daemon_port} --key-file other.key)
run_failing(7 transport "timed out" put keep.txt /stalled.txt --timeout 500
            --endpoint 127.0.0.1:${stalling_port} --key-file user.key)

stop_daemon(daemon)
run_failing(7 transport "could not connect" list /docs ${S})
stop_daemon(stalling)
