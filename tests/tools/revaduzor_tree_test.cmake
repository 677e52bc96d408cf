# The tool on whole trees: put -r, get -r, list -r and sync round-trip a tree of some three
# hundred files with spaces, double-byte names and an empty folder, through the embedded store and through the daemon,
# checked as diff -r would; --dry-run changes nothing; --version and the progress of
# multi-file work.
#   cmake -DTOOL=<revaduzor> -DWORK=<scratch folder> -DVERSION=<x.y.z> [-DEMULATOR=wine]
#         [-DDAEMON=<revaduzor-storaged>] [-DBALANCER=<balanced-pair.sh>] [-DPOSIX_SHELL=ON]
#         -P revaduzor_tree_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(variable WYCMDSVC_ROUTE WYCMDSVC_STORE WYCMDSVC_ENDPOINT WYCMDSVC_SECRET_FILE
                 WYCMDSVC_PART_SIZE WYCMDSVC_THREADS REVADUZOR_APP_ID REVADUZOR_USER_ID
                 REVADUZOR_REGION REVADUZOR_DISK_ID REVADUZOR_TIMEOUT)
  unset(ENV{${variable}})
endforeach()
file(WRITE "${WORK}/no-settings.conf" "")
set(ENV{WYCMDSVC_SETTINGS} "${WORK}/no-settings.conf")
# Double-byte names: UTF-8 for the native tool, code page 936 for the one under Wine, which
# Wine maps to the same UTF-8 names on disk.
set(ENV{LANG} zh_CN.UTF-8)
set(ENV{LC_ALL} zh_CN.UTF-8)

# run(<expected exit code> <args>...): the tool in WORK; leaves out and err.
function(run expected)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code OUTPUT_FILE "${WORK}/stdout.txt"
                  ERROR_VARIABLE err TIMEOUT 120)
  file(READ "${WORK}/stdout.txt" out)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT code STREQUAL "${expected}")
    message(SEND_ERROR "revaduzor ${ARGN}: exit ${code}, expected ${expected}\n"
                       "stdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

# expect_same_tree(<what> <a> <b>): the same names (folders included) and the same bytes, as
# diff -r finds them; no part file left.
function(expect_same_tree what a b)
  execute_process(COMMAND diff -r "${a}" "${b}" RESULT_VARIABLE differ OUTPUT_VARIABLE report
                  ERROR_VARIABLE report)
  if(NOT differ EQUAL 0)
    message(SEND_ERROR "${what}: ${a} and ${b} differ:\n${report}")
  endif()
  file(GLOB_RECURSE parts "${b}/*.revaduzor-part*")
  if(parts)
    message(SEND_ERROR "${what}: part files left behind: ${parts}")
  endif()
endfunction()

# The tree: about three hundred files over folders with spaces and double-byte names, an
# empty folder, an empty file and one of several reply parts.
set(tree "${WORK}/tree")
foreach(folder RANGE 1 10)
  foreach(i RANGE 1 26)
    file(WRITE "${tree}/many/folder ${folder}/文件 ${i}.txt" "file ${i} of folder ${folder}\n")
  endforeach()
endforeach()
foreach(i RANGE 1 12)
  file(WRITE "${tree}/file ${i}.txt" "top file ${i}\n")
  file(WRITE "${tree}/with space/inner ${i}.txt" "inner ${i}\n")
endforeach()
foreach(i RANGE 1 8)
  file(WRITE "${tree}/sub/deeper/d${i}.bin" "deep ${i}")
endforeach()
file(WRITE "${tree}/sub/中文.txt" "double-byte name\n")
file(WRITE "${tree}/中文夹/一.txt" "one\n")
file(WRITE "${tree}/中文夹/二.txt" "two\n")
file(WRITE "${tree}/sub/empty.txt" "")
string(REPEAT "0123456789abcdef" 20000 big)
file(WRITE "${tree}/sub/big.bin" "${big}")
file(MAKE_DIRECTORY "${tree}/empty folder")
file(GLOB_RECURSE tree_entries LIST_DIRECTORIES true "${tree}/*")
list(LENGTH tree_entries tree_count)
file(GLOB_RECURSE tree_files "${tree}/*")
list(LENGTH tree_files file_count)

run(0 --version)
expect_match("--version" "${out}"
  "^revaduzor ${VERSION}\nreVaduzor library ${VERSION}[^\n]*\nWYCmdSvc command service ${VERSION}")

# What runs the tool so that a folder without read permission can't be read: as root, without
# the capabilities that pass over permission bits (Wine's own process reads the files, so this
# holds for the tool under Wine too).
set(unreadable_runner)
set(unreadable_runner_works OFF)
if(CMAKE_HOST_UNIX)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    set(unreadable_runner setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search --)
  endif()
  file(MAKE_DIRECTORY "${WORK}/probe-unreadable/closed")
  file(CHMOD "${WORK}/probe-unreadable/closed" PERMISSIONS OWNER_WRITE)
  execute_process(COMMAND ${unreadable_runner} ls "${WORK}/probe-unreadable/closed"
                  RESULT_VARIABLE listed OUTPUT_QUIET ERROR_QUIET)
  file(CHMOD "${WORK}/probe-unreadable/closed" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(NOT listed EQUAL 0)
    set(unreadable_runner_works ON)
  else()
    message(STATUS "an unreadable folder can be read here: that case is skipped")
  endif()
endif()

# expect(<exit code> <out or err> <pattern> <args>...): the tool run with args exits so and
# says what pattern matches on that stream.
function(expect code stream pattern)
  run(${code} ${ARGN})
  expect_match("revaduzor ${ARGN}" "${${stream}}" "${pattern}")
endfunction()

# tree_features(<tag>): skipping what is unchanged, check, filters, size, -v and --log-file,
# --max-memory and --bwlimit, on a small tree of their own.
function(tree_features tag)
  set(f "${WORK}/${tag}-f")
  file(WRITE "${f}/a.txt" "a\n")
  file(WRITE "${f}/b.bin" "b\n")
  file(WRITE "${f}/sub/c.txt" "c\n")
  string(REPEAT "x" 2000 big)
  file(WRITE "${f}/sub/big.dat" "${big}")
  file(WRITE "${f}/skip/d.txt" "d\n")
  execute_process(COMMAND touch -d "2001-01-01" "${f}/b.bin" COMMAND_ERROR_IS_FATAL ANY)
  set(t /${tag}-f)
  expect(0 err "stored 5 files" put -r ${tag}-f ${t} ${S})
  expect(0 err "stored 0 files [^\n]*, 5 unchanged" put -r ${tag}-f ${t} ${S})
  expect(0 err "stored 5 files" put -r ${tag}-f ${t} --ignore-times ${S})
  expect(0 err "skipped ${t}/sub/c\\.txt: unchanged\n" put -r ${tag}-f ${t} -v ${S})
  expect(0 err "stored 5 files" put -r ${tag}-f ${t}-mem --jobs 4 --max-memory 1 --bwlimit 100M ${S})
  expect(0 err "^revaduzor: 0 differences[^\n]* 5 files the same\n$" check ${tag}-f ${t} ${S})
  expect(0 err "fetched 5 files" get -r ${t} ${tag}-fb ${S})
  expect(0 err "fetched 0 files [^\n]*, 5 unchanged" get -r ${t} ${tag}-fb ${S})
  expect(0 err "fetched 1 files" get -r ${t} ${tag}-fb -I --include "*.bin" ${S})
  # Filters, counted by size: first match wins, every --exclude before any --include.
  expect(0 out "^5 files, 2008 bytes, in 2 folders beneath ${t}\n$" size ${t} ${S})
  expect(0 out "^3 files, " size ${t} --include "*.txt" ${S})
  expect(0 out "^2 files, " size --include "*.txt" --exclude "/skip/**" ${t} ${S})
  expect(0 out "^1 files, " size ${t} --include "/*.txt" ${S})
  expect(0 out "^2 files, " size ${t} --include "[ab].*" ${S})
  expect(0 out "^4 files, " size ${t} --max-size 1K ${S})
  expect(0 out "^1 files, 2000 bytes" size ${t} --min-size 1.5K ${S})
  expect(0 out "^4 files, " size ${t} --max-age 3d ${S})
  expect(0 out "^0 files, 0 bytes, in 0 folders" size ${t} --include "*.none" ${S})
  expect(0 err "stored 2 files" put -r ${tag}-f ${t}-some --include "*.txt" --exclude "skip/**" ${S})
  expect(0 out "folder +${t}-some/sub [^\n]*\nfile +${t}-some/sub/c\\.txt [^\n]*\n$"
         list -r ${t}-some ${S})
  expect(0 err "fetched 1 files" get -r ${t} ${tag}-fbig --min-size 1K ${S})
  if(EXISTS "${WORK}/${tag}-fbig/skip" OR NOT EXISTS "${WORK}/${tag}-fbig/sub/big.dat")
    message(SEND_ERROR "get -r --min-size 1K took other files or folders")
  endif()
  expect(0 out "\nfile +${t}/sub/big\\.dat [^\n]*\n$" list -r ${t} --min-size 1K ${S})
  expect(2 err "with -r only" list ${t} --min-size 1K ${S})
  # check finds what differs; the filters narrow what it compares.
  file(APPEND "${f}/a.txt" "more\n")
  file(WRITE "${f}/new.txt" "new\n")
  file(REMOVE "${f}/sub/c.txt")
  expect(9 out "^differs a\\.txt: size 7 here, 2 in the store\nmissing new\\.txt\nextra sub/c\\.txt\n$"
         check ${tag}-f ${t} ${S})
  expect(9 out "\"same\":3,\"missing\":1,\"extra\":1,\"differing\":1" check ${tag}-f ${t} --json ${S})
  expect(0 err " 0 differences" check ${tag}-f ${t} --exclude "*.txt" ${S})
  # A folder here where the store has a file: that name differs, what the folder holds is missing.
  file(WRITE "${WORK}/${tag}-kind/x/y.txt" "y\n")
  run(0 make-folder ${t}-kind ${S})
  run(0 put ${tag}-kind/x/y.txt ${t}-kind/x ${S})
  expect(9 out "^differs x: a folder here, a file in the store\nmissing x/y\\.txt\n$"
         check ${tag}-kind ${t}-kind ${S})
  expect(9 err "; 0 files the same" check ${tag}-kind ${t}-kind ${S})
  expect(5 err "" check ${tag}-f ${t}-missing ${S})
  # sync with filters deletes only what they take; -v names each file, --log-file keeps it.
  file(REMOVE "${f}/b.bin")
  expect(0 err "deleted ${t}/sub/c\\.txt\n" sync ${tag}-f ${t} --delete --exclude "*.bin" -v
         --log-file ${tag}.log ${S})
  file(READ "${WORK}/${tag}.log" log)
  expect_match("--log-file" "${log}" "Z stored ${t}/a\\.txt\n")
  expect_match("--log-file" "${log}" "Z deleted ${t}/sub/c\\.txt\n")
  expect(0 out "^1 files, " size ${t} --include b.bin ${S})
  # Values that can't be read.
  expect(2 err "--max-size takes bytes [^\n]*'ten'" size ${t} --max-size ten ${S})
  expect(2 err "--max-age takes a time" check ${tag}-f ${t} ${S} --max-age 3y)
  expect(2 err "--max-memory takes bytes" put -r ${tag}-f ${t} --max-memory lots ${S})
  expect(2 err "--bwlimit takes bytes" get -r ${t} ${tag}-fb --bwlimit 0 ${S})
endfunction()

# round_trips(<tag>): every tree command on the store the caller's S names, into folders of
# WORK whose names start with tag.
function(round_trips tag)
  # Into a store folder and a local folder that do not exist, then again now that they do.
  # The second round finds every file unchanged on the other side.
  foreach(round 1 2)
    run(0 put -r tree /${tag} --jobs 8 ${S})
    if(round EQUAL 1)
      expect_match("put -r says what it stored" "${err}" "stored ${file_count} files")
    else()
      expect_match("put -r again" "${err}" "stored 0 files [^\n]*, ${file_count} unchanged")
    endif()
    run(0 get -r /${tag} ${tag}-back --jobs 8 ${S})
    expect_same_tree("put -r then get -r, round ${round}" "${tree}" "${WORK}/${tag}-back")
  endforeach()
  expect_match("get -r again" "${err}" "fetched 0 files [^\n]*, ${file_count} unchanged")
  # Three requests at a time, and one, are the same tree too (on a part of it, for time).
  run(0 put -r tree/sub /${tag}-three --jobs 3 ${S})
  run(0 get -r /${tag}-three ${tag}-one --jobs 1 ${S})
  expect_same_tree("put -r --jobs 3, get -r --jobs 1" "${tree}/sub" "${WORK}/${tag}-one")

  run(0 list -r /${tag} --json ${S})
  string(JSON listed LENGTH "${out}" result entries)
  if(NOT listed EQUAL tree_count)
    message(SEND_ERROR "list -r gave ${listed} entries for ${tree_count}: ${out}")
  endif()
  run(0 list -r /${tag} ${S})
  expect_match("list -r" "${out}" "\nfolder  /${tag}/sub/deeper +[0-9-]+T[0-9:]+Z\n")
  expect_match("list -r" "${out}" "\nfile    /${tag}/with space/inner 9\\.txt ")

  # --dry-run says what it would do and does nothing.
  run(0 put -r tree /${tag}-dry --dry-run ${S})
  expect_match("put -r --dry-run" "${out}" "would make folder /${tag}-dry/sub/deeper\n")
  expect_match("put -r --dry-run" "${out}" "would store [^\n]*file 1\\.txt as /${tag}-dry/file 1\\.txt")
  run(5 list /${tag}-dry ${S})
  run(0 get -r /${tag} ${tag}-dry --dry-run ${S})
  expect_match("get -r --dry-run" "${out}" "would fetch /${tag}/sub/empty\\.txt to ")
  if(EXISTS "${WORK}/${tag}-dry")
    message(SEND_ERROR "get -r --dry-run made its folder")
  endif()

  # sync: a copy of the tree into a missing folder, then nothing, then what changed.
  set(local "${WORK}/${tag}-local")
  file(COPY "${tree}/" DESTINATION "${local}")
  run(0 sync ${tag}-local /${tag}-sync --jobs 8 ${S})
  expect_match("first sync" "${err}" "stored ${file_count} files")
  run(0 sync ${tag}-local /${tag}-sync ${S})
  expect_match("second sync" "${err}" "stored 0 files [^\n]*, ${file_count} up to date")
  # Newer here: stored. Older here, though different: stored too, as the store's copy is not
  # this one. Gone here: deleted with --delete.
  file(WRITE "${local}/file 1.txt" "changed later\n")
  file(WRITE "${local}/file 2.txt" "changed but older\n")
  execute_process(COMMAND touch -d "+1 day" "${local}/file 1.txt" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND touch -d "2001-01-01" "${local}/file 2.txt" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${local}/sub/deeper" "${local}/中文夹/二.txt")
  run(0 sync ${tag}-local /${tag}-sync --delete --dry-run ${S})
  expect_match("sync --dry-run" "${out}"
    "^would store [^\n]*file 1\\.txt as /${tag}-sync/file 1\\.txt [^\n]*\nwould store [^\n]*file 2\\.txt [^\n]*\n(would delete [^\n]*\n)+would remove folder /${tag}-sync/sub/deeper\n$")
  run(0 sync ${tag}-local /${tag}-sync ${S} --delete)
  expect_match("sync --delete" "${err}" "stored 2 files [^\n]* deleted 9 files and 1 folders")
  run(0 get -r /${tag}-sync ${tag}-synced ${S})
  expect_same_tree("after sync --delete" "${local}" "${WORK}/${tag}-synced")

  # An edit the store's time can't tell (the same second, as touch -r gives it): its size
  # does. The time kept is the file's own, so the next sync finds it up to date.
  file(WRITE "${local}/file 3.txt" "same second, other size\n")
  execute_process(COMMAND touch -r "${local}/file 4.txt" "${local}/file 3.txt"
                  COMMAND_ERROR_IS_FATAL ANY)
  run(0 sync ${tag}-local /${tag}-sync ${S})
  expect_match("same-second edit" "${err}" "stored 1 files ")
  file(WRITE "${local}/file 3.txt" "same second, longer size!\n")
  execute_process(COMMAND touch -r "${local}/file 4.txt" "${local}/file 3.txt"
                  COMMAND_ERROR_IS_FATAL ANY)
  run(0 sync ${tag}-local /${tag}-sync ${S})
  expect_match("size-only change" "${err}" "stored 1 files ")
  run(0 sync ${tag}-local /${tag}-sync ${S})
  expect_match("after the edits" "${err}" "stored 0 files ")

  # A file replaced by a folder and a folder by a file: named without --delete, replaced
  # with it, and then nothing more to do.
  file(REMOVE "${local}/file 5.txt")
  file(WRITE "${local}/file 5.txt/now a folder.txt" "inside\n")
  file(REMOVE_RECURSE "${local}/with space")
  file(WRITE "${local}/with space" "now a file\n")
  run(6 sync ${tag}-local /${tag}-sync ${S})
  expect_match("swap without --delete" "${err}"
    "/${tag}-sync/file 5\\.txt is a file in the store and a folder here; left as it is \\(sync --delete")
  expect_match("swap without --delete" "${err}"
    "/${tag}-sync/with space is a folder in the store and a file here")
  run(0 sync ${tag}-local /${tag}-sync --delete ${S})
  run(0 sync ${tag}-local /${tag}-sync --delete ${S})
  expect_match("after the swaps" "${err}" "stored 0 files [^\n]*, made 0 folders, deleted 0 files and 0 folders")
  file(REMOVE_RECURSE "${WORK}/${tag}-synced")
  run(0 get -r /${tag}-sync ${tag}-synced ${S})
  expect_same_tree("after the swaps" "${local}" "${WORK}/${tag}-synced")

  # A sub-folder that can't be read: named, the rest stored, exit 1, and --delete leaves what
  # the store holds beneath it. Root reads through permission bits, so the tool then runs
  # without the capabilities that let it.
  if(unreadable_runner_works)
    file(WRITE "${local}/sub/after.txt" "stored despite the unreadable folder\n")
    file(CHMOD "${local}/中文夹" PERMISSIONS OWNER_WRITE)
    execute_process(COMMAND ${unreadable_runner} ${EMULATOR} "${TOOL}" sync ${tag}-local /${tag}-sync --delete ${S}
                    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code ERROR_VARIABLE err
                    OUTPUT_QUIET TIMEOUT 120)
    file(CHMOD "${local}/中文夹" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    if(NOT code EQUAL 1)
      message(SEND_ERROR "sync with an unreadable folder: exit ${code}: ${err}")
    endif()
    # Named in the tool's code set, which under Wine is code page 936.
    expect_match("unreadable folder" "${err}" "cannot read the folder ${tag}-local[/\\\\][^\n]*; nothing beneath it is taken")
    run(0 get /${tag}-sync/中文夹/一.txt ${S})
    file(REMOVE_RECURSE "${WORK}/${tag}-synced")
    run(0 get -r /${tag}-sync ${tag}-synced ${S})
    expect_same_tree("after the unreadable folder" "${local}" "${WORK}/${tag}-synced")
  endif()

  tree_features(${tag})

  # Failures: no local folder, no store folder, no local folder to write to.
  run(1 put -r tree/file\ 1.txt /${tag}-nothing ${S})
  expect_match("put -r of a file" "${err}" "is no folder")
  run(5 get -r /${tag}-missing ${tag}-missing ${S})
  run(2 get -r /${tag} ${S})
  run(2 put -r tree /${tag} --jobs 0 ${S})
endfunction()

# folder_commands(<tag>): make-folder -p, delete -r and purge of a tree, and --dry-run on the
# commands that change one entry, on the store the caller's S names.
function(folder_commands tag)
  set(top /${tag}-rm)
  run(0 put -r tree/sub ${top} ${S})
  run(0 list -r ${top} --json ${S})
  string(JSON before LENGTH "${out}" result entries)
  # A dry run names each step and changes nothing.
  # arguments | what standard output must be
  set(dry_runs
    "delete -r ${top} --dry-run|^(would delete ${top}/[^\n]+\n)+would remove folder ${top}/deeper\nwould remove folder ${top}\n$"
    "purge ${top} -n|^(would delete ${top}/[^\n]+\n)+would remove folder ${top}/deeper\nwould remove folder ${top}\n$"
    "delete ${top}/empty.txt --dry-run|^would delete ${top}/empty\\.txt\n$"
    "rename ${top}/empty.txt other.txt --dry-run|^would rename ${top}/empty\\.txt to other\\.txt\n$"
    "remove-folder ${top}/deeper --dry-run|^would remove folder ${top}/deeper\n$"
    "make-folder ${top}/new --dry-run|^would make folder ${top}/new\n$"
    "make-folder -p ${top}-p/a/b --dry-run|^would make folder ${top}-p\nwould make folder ${top}-p/a\nwould make folder ${top}-p/a/b\n$"
    "make-folder -p ${top}/deeper/c --dry-run|^would make folder ${top}/deeper/c\n$"
  )
  foreach(case IN LISTS dry_runs)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 arguments)
    list(GET fields 1 pattern)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    run(0 ${arguments} ${S})
    expect_match("${arguments}" "${out}" "${pattern}")
  endforeach()
  # With --json: one JSON document, the steps in it.
  run(0 purge ${top} --dry-run --json ${S})
  string(JSON steps ERROR_VARIABLE bad LENGTH "${out}" result would)
  string(JSON last ERROR_VARIABLE bad GET "${out}" result would ${before} path)
  math(EXPR expected_steps "${before} + 1")
  if(NOT steps EQUAL expected_steps OR NOT last STREQUAL "${top}")
    message(SEND_ERROR "purge --dry-run --json: ${steps} steps, last '${last}' (${bad}): ${out}")
  endif()
  run(0 list -r ${top} --json ${S})
  string(JSON after LENGTH "${out}" result entries)
  run(5 list ${top}-p ${S})
  if(NOT after EQUAL before)
    message(SEND_ERROR "a dry run changed the tree: ${before} entries before, ${after} after")
  endif()

  # make-folder -p: the folders on the way, then again (all there: fine); without -p an
  # existing folder is an error, and with it a file of the name is one.
  run(0 make-folder -p ${top}-p/a/b --json ${S})
  string(JSON made GET "${out}" result made)
  run(0 make-folder -p ${top}-p/a/b --json ${S})
  string(JSON made_again GET "${out}" result made)
  if(NOT "${made}|${made_again}" STREQUAL "3|0")
    message(SEND_ERROR "make-folder -p made ${made}, then ${made_again}")
  endif()
  run(0 list ${top}-p/a/b ${S})
  run(6 make-folder ${top}-p/a b ${S})
  run(6 make-folder -p ${top}/empty.txt ${S})
  expect_match("make-folder -p of a file" "${err}" "is a file")

  # delete -r: every file and folder beneath, and the folder; of a file, the file alone.
  run(0 delete -r ${top}/big.bin ${S})
  run(5 get ${top}/big.bin ${S})
  run(0 delete -r ${top} --json --jobs 3 ${S})
  string(JSON files GET "${out}" result files)
  string(JSON folders GET "${out}" result folders)
  math(EXPR removed "${files} + ${folders}")
  if(NOT removed EQUAL before)
    message(SEND_ERROR "delete -r removed ${files} files and ${folders} folders of ${before} entries and the top")
  endif()
  run(5 list ${top} ${S})
  run(0 purge ${top}-p ${S})
  expect_match("purge says what it deleted" "${err}" "deleted ${top}-p: 0 files and 3 folders")
  run(5 list ${top}-p ${S})
  run(5 purge ${top}-missing ${S})
  run(2 purge / ${S})
endfunction()

set(S --store store)
round_trips(embedded)
folder_commands(embedded)

if(POSIX_SHELL)
  # On a terminal, multi-file work shows files and bytes of their totals, with a percentage.
  execute_process(
    COMMAND script -qec "cd '${WORK}' && '${TOOL}' put -r tree /progress --store store" /dev/null
    RESULT_VARIABLE code OUTPUT_VARIABLE terminal ERROR_VARIABLE terminal TIMEOUT 60)
  if(NOT code EQUAL 0 OR NOT terminal MATCHES "\rput [0-9]+/${file_count} files, [0-9.]+ [KMG]?i?B of [0-9.]+ KiB, [0-9]+%")
    message(SEND_ERROR "no multi-file progress on a terminal: exit ${code}: '${terminal}'")
  endif()
  # The estimate of the time left, and when the line is drawn again, depend on the clock:
  # ProgressTest drives them by a clock of its own.
endif()

if(NOT DAEMON OR NOT EXISTS "${DAEMON}")
  message(STATUS "no revaduzor-storaged to run against (${DAEMON}): the daemon cases are skipped")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/daemon.cmake)
set(ENV{REVADUZOR_USER_ID} tester)
issue_user_key(user tester)

start_daemon(daemon)
set(S --endpoint 127.0.0.1:${daemon_port} --key-file user.key)
round_trips(daemon)
folder_commands(daemon)

stop_daemon(daemon)

# Again through haproxy to two daemons on one store, when the script that starts them is given
# (-DBALANCER=...): each request of a tree goes to either daemon.
if(BALANCER)
  file(MAKE_DIRECTORY "${WORK}/pair-root")
  execute_process(COMMAND "${BALANCER}" start "${WORK}/pair" "${DAEMON}" "${WORK}/secret" 2
                          --root "${WORK}/pair-root"
                  RESULT_VARIABLE started TIMEOUT 60)
  if(NOT started EQUAL 0)
    message(FATAL_ERROR "the daemons behind haproxy did not start: ${started}")
  endif()
  file(STRINGS "${WORK}/pair/port" pair_port LIMIT_COUNT 1)
  set(S --endpoint 127.0.0.1:${pair_port} --key-file user.key)
  round_trips(pair)
  execute_process(COMMAND "${BALANCER}" stop "${WORK}/pair" TIMEOUT 60)
  foreach(n 1 2)
    file(STRINGS "${WORK}/pair/daemon${n}.log" served REGEX " act=0")
    list(LENGTH served served)
    if(served LESS 10)
      message(SEND_ERROR "daemon ${n} behind haproxy served ${served} requests")
    endif()
  endforeach()
endif()
