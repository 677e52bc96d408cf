# What the tool says when something fails, tried as a user would: one row per situation, with
# the exit code and the words that must appear (the cause, and the file or path it concerns).
#   cmake -DTOOL=<revaduzor> -DWORK=<scratch folder> [-DEMULATOR=wine]
#         [-DDAEMON=<revaduzor-storaged>] -P revaduzor_messages_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE
                 WYCMDSVC_CA_FILE WYCMDSVC_PART_SIZE WYCMDSVC_THREADS REVADUZOR_APP_ID
                 REVADUZOR_USER_ID REVADUZOR_REGION REVADUZOR_DISK_ID REVADUZOR_TIMEOUT)
  unset(ENV{${variable}})
endforeach()
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")

# The system's words for a missing file and a missing folder.
if(EMULATOR)
  set(no_file "([Ff]ile not found|cannot find the file)")
  set(no_folder "([Pp]ath not found|cannot find the path)")
else()
  set(no_file "No such file or directory")
  set(no_folder "No such file or directory")
endif()

# says(<situation> <exit code> <words> <args>...): the tool run with args exits so and says
# words (a regular expression) on standard error.
function(says situation expected words)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT code STREQUAL "${expected}" OR NOT err MATCHES "${words}")
    message(SEND_ERROR "${situation}: exit ${code}, said '${err}'; "
                       "expected exit ${expected} and '${words}'")
  endif()
endfunction()

# prints_json(<situation> <expected> <words> <args>...): with --json the tool prints one JSON
# document on standard output, whatever else it does, and it holds words.
function(prints_json situation expected words)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN} --json WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_QUIET TIMEOUT 60)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(JSON kind ERROR_VARIABLE unreadable TYPE "${out}")
  if(NOT code STREQUAL "${expected}" OR unreadable OR NOT out MATCHES "${words}")
    message(SEND_ERROR "${situation}: exit ${code}, printed '${out}' (${unreadable}); "
                       "expected exit ${expected} and one JSON document with '${words}'")
  endif()
endfunction()

set(S --store store)
file(WRITE "${WORK}/x.txt" "x\n")
file(MAKE_DIRECTORY "${WORK}/tree")
file(WRITE "${WORK}/tree/plain.txt" "plain\n")
file(WRITE "${WORK}/tree/per%cent.txt" "refused\n")
execute_process(COMMAND ${EMULATOR} "${TOOL}" put x.txt /x.txt ${S} WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE stored OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
if(NOT stored EQUAL 0)
  message(FATAL_ERROR "put x.txt: exit ${stored}")
endif()

says("a missing local file" 1 "^revaduzor: cannot open missing\\.txt for reading: ${no_file}"
     put missing.txt /missing.txt ${S})
says("a fetch into a missing folder" 1
     "^revaduzor: cannot create a file beside nodir/out\\.txt: ${no_folder}"
     get /x.txt nodir/out.txt ${S})
says("a file of a tree the library refuses" 3
     "put /tree/per%cent\\.txt: the library refused the path: it holds '%'"
     put -r tree /tree ${S})
says("a store name holding a character the store refuses" 6
     "put /a\\|b\\.txt: path refused \\(status 3\\): it holds '\\|'" put x.txt /a|b.txt ${S})
says("a store name ending in a dot" 6
     "put /d/end\\.: path refused \\(status 3\\): the name 'end\\.' ends in '\\.'"
     put x.txt /d/end. ${S})
says("a store name that is a device name" 6 "the name 'aux\\.txt' is a device name"
     put x.txt /aux.txt ${S})
prints_json("a dry run" 0 "\"would\":\\[\"would make folder /dry\",.*\"would store tree..?plain\\.txt as /dry/plain\\.txt"
            put -r tree /dry --dry-run ${S})
prints_json("a tree of which some failed" 3
            "\"succeeded\":1,\"failures\":\\[\"put /tree/per%cent\\.txt: the library refused"
            put -r tree /tree --ignore-times ${S})
says("a rename into a missing folder" 5 "rename /x\\.txt: no such folder /q to move it into"
     rename /x.txt /q/y.txt ${S})
says("a rename of a missing file" 5 "rename /nothing\\.txt: no such file"
     rename /nothing.txt /y.txt ${S})
says("a sync to a folder whose parent is missing" 5
     "make-folder /p/q/r: no such folder /p/q to make it in" sync tree /p/q/r ${S})
says("a local folder whose parent is missing" 1
     "^revaduzor: cannot make the folder nop/q/r: ${no_folder}" get -r /tree nop/q/r ${S})
if(NOT EMULATOR)
  says("a full disk" 1 "^revaduzor: cannot write /dev/full: No space left on device"
       get /x.txt /dev/full ${S})
endif()

if(NOT EMULATOR)
  file(MAKE_DIRECTORY "${WORK}/links/folder")
  file(WRITE "${WORK}/links/kept.txt" "kept\n")
  file(CREATE_LINK nowhere "${WORK}/links/gone" SYMBOLIC)
  file(CREATE_LINK folder "${WORK}/links/to-folder" SYMBOLIC)
  says("a dangling link in a tree" 0 "left out links/gone: a symbolic link to nothing"
       put -r links /links ${S})
  says("a link to a folder in a tree" 0 "left out links/to-folder: no regular file or folder"
       sync links /links ${S})
endif()

if(NOT DAEMON OR NOT EXISTS "${DAEMON}")
  message(STATUS "no revaduzor-storaged to run against (${DAEMON}): the daemon cases are skipped")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/daemon.cmake)
issue_user_key(user tester)
start_daemon(daemon)
set(D --endpoint 127.0.0.1:${daemon_port} --key-file user.key)
says("a key for another user" 8
     "authentication refused.*the key was checked for user id someone and app id revaduzor\n$"
     list / ${D} --user-id someone)
says("a key checked for the login name" 8
     "the key was checked for user id [^ ]+ and app id revaduzor \\(no --user-id or REVADUZOR_USER_ID: your login name\\)"
     list / ${D})
file(MAKE_DIRECTORY "${WORK}/flat")
foreach(i RANGE 1 6)
  file(WRITE "${WORK}/flat/${i}.txt" "${i}\n")
endforeach()
start_daemon(gone)
stop_daemon(gone)
says("a daemon that is gone, said once for the whole tree" 7
     "^revaduzor: put /[1-6]\\.txt: could not connect \\(status 1003\\): [^\n]*; stopped, [0-9] others left undone\n$"
     put -r flat / --ignore-times --endpoint 127.0.0.1:${gone_port} --key-file user.key)
# Unless told to store every file, a tree first lists what the store holds: that is the one
# failure then.
says("a daemon that is gone, before a tree's listing" 7
     "^revaduzor: list /: could not connect \\(status 1003\\): [^\n]*\n$"
     put -r flat / --endpoint 127.0.0.1:${gone_port} --key-file user.key)
if(NOT EMULATOR)
  file(COPY_FILE "${WORK}/user.key" "${WORK}/open.key")
  file(CHMOD "${WORK}/open.key" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  says("a key file others may read" 0
       "^revaduzor: warning: the key file open\\.key may be read by others \\(permissions 0644\\).*chmod 600 open\\.key\n"
       list / --endpoint 127.0.0.1:${daemon_port} --key-file open.key --user-id tester)
endif()
# A daemon that refuses before carrying anything out is asked again after its Retry-After,
# within the request's time-out, and each pause says why.
file(WRITE "${WORK}/fault" "status-429\n")
start_daemon(busy --enable-faults --fault-file "${WORK}/fault")
set(B --endpoint 127.0.0.1:${busy_port} --key-file user.key --user-id tester --timeout 6000)
says("a daemon refusing too many requests" 7
     "^revaduzor: HTTP 429: too many requests for user tester; retrying in 1\\.0 s\n.*put /busy\\.txt: refused by the daemon \\(status 1008\\): HTTP 429: too many requests for user tester \\(sent [2-9] times\\)"
     put x.txt /busy.txt ${B})
file(WRITE "${WORK}/fault" "status-503\n")
says("a daemon unavailable for now" 7
     "HTTP 503: the daemon is unavailable[^\n]*; retrying in 1\\.0 s\n.*\\(status 1008\\): HTTP 503: the daemon is unavailable"
     put x.txt /busy.txt ${B})
file(WRITE "${WORK}/fault" "status-500\n")
says("a refusal that may not be sent again" 7 "^revaduzor: put /busy\\.txt: refused by the daemon \\(status 1008\\): status 500\n$"
     put x.txt /busy.txt ${B})
stop_daemon(busy)
says("an unknown host, at once" 7
     "list /: could not connect \\(status 1003\\): the host name 'nosuch\\.invalid' could not be resolved"
     list / --endpoint nosuch.invalid:${daemon_port} --key-file user.key)

# Over TLS: each reason in its own words.
file(COPY "${TLS_DIR}/ca.pem" "${TLS_DIR}/other-ca.pem" DESTINATION "${WORK}")
file(WRITE "${WORK}/no-certificate.pem" "not a certificate\n")
start_daemon(tls --tls-cert "${TLS_DIR}/server.pem" --tls-key "${TLS_DIR}/server.key")
start_daemon(other_name --tls-cert "${TLS_DIR}/other-name.pem" --tls-key "${TLS_DIR}/other-name.key")
set(T --endpoint https://localhost:${tls_port} --key-file user.key)
says("a certificate from a CA not trusted" 8
     "certificate did not verify.*: (unable to get local issuer|its root is not trusted|no chain)"
     list / ${T} --ca-file other-ca.pem)
says("a certificate for another name" 8
     "certificate did not verify.*: (hostname mismatch|it does not name the host)"
     list / --endpoint https://localhost:${other_name_port} --key-file user.key --ca-file ca.pem)
says("a CA file that holds no certificate" 8 "no-certificate\\.pem.*(no certificate|holds no certificate)|holds no certificate"
     list / ${T} --ca-file no-certificate.pem)
says("https to a plain port" 7 "could not connect \\(status 1003\\): TLS handshake: [a-zA-Z]"
     list / --endpoint https://localhost:${daemon_port} --key-file user.key --ca-file ca.pem)
# A peer that takes TLS 1.3 alone, which the Windows client (TLS 1.2) can't speak.
find_program(OPENSSL openssl)
if(EMULATOR AND OPENSSL)
  execute_process(
    COMMAND sh -c "timeout 120 \"$0\" s_server -accept 127.0.0.1:0 -tls1_3 -cert \"$1\" -key \"$2\" </dev/null >'${WORK}/s_server.out' 2>&1 & echo $! >'${WORK}/s_server.pid'"
            "${OPENSSL}" "${TLS_DIR}/server.pem" "${TLS_DIR}/server.key"
    TIMEOUT 20)
  set(tls13_port "")
  foreach(attempt RANGE 100)
    file(READ "${WORK}/s_server.out" accepted)
    if(accepted MATCHES "ACCEPT [^\n]*:([0-9]+)")
      set(tls13_port ${CMAKE_MATCH_1})
      break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  endforeach()
  says("a peer that takes TLS 1.3 alone" 7
       "could not connect \\(status 1003\\): TLS handshake: the daemon closed the connection; it may take no TLS version"
       list / --endpoint https://localhost:${tls13_port} --key-file user.key --ca-file ca.pem)
  file(STRINGS "${WORK}/s_server.pid" s_server_pid LIMIT_COUNT 1)
  execute_process(COMMAND kill ${s_server_pid})
endif()
stop_daemon(other_name)
stop_daemon(tls)
stop_daemon(daemon)
