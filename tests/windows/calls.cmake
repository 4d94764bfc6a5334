# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Hold every call that the program makes into a DLL to the list below, on
# all the Windows-side cases.  The Linux suite holds its system calls to its
# list in the same way.  This script runs as:
#   cmake -DWINE=wine64 -DWINEPREFIX=DIR -DCASES=cases.exe
#         -DPROGRAM=Z:\...\hi.exe -DOBJDUMP=objdump -P calls.cmake
# Wine's relay channel shows each call into a DLL and the address it returns
# to.  Its loaddll channel shows where each module went, and its pid channel
# which process made each call.  The relay channel traces only the calls
# made from the program (RelayFromInclude, in the prefix's registry).  The
# calls whose return address is in its image are its own, its C runtime's
# start-up included.  The channel does not show printf or fprintf, whose
# arguments vary in number, nor a data import.
cmake_minimum_required(VERSION 3.25)

# Each call that the program may make, in three fields.  The first is the
# DLL and function as the relay channel names them (a KERNEL32 function that
# Wine forwards to ntdll by its ntdll name).  The second is a pattern that
# its arguments match, as the channel writes them, and the third says why it
# is needed.
set(allowed
    ntdll.RtlInitializeCriticalSection ".*"
    "MinGW-w64's TLS callback makes the lock of its threads' data"
    KERNEL32.SetUnhandledExceptionFilter ".*"
    "MinGW-w64's start-up sets its handler of exceptions"
    msvcrt.__set_app_type "00000001"
    "MinGW-w64's start-up says the program is a console program"
    msvcrt._initterm ".*"
    "the start-up runs the initialisers, C's and C++'s"
    msvcrt.__getmainargs ".*"
    "the start-up takes main's arguments from the C runtime"
    msvcrt.strlen ".*"
    "the start-up measures each argument to copy it"
    msvcrt.malloc "000[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
    "the start-up copies the arguments: a block for the pointers and one a word, each under 1 MiB, as 32,767 characters of command line allow"
    msvcrt.memcpy ".*"
    "the start-up copies each argument"
    msvcrt._onexit ".*"
    "the start-up registers its handlers for the end of the run"
    msvcrt.__iob_func ""
    "stdout and stderr are the C runtime's, found through it"
    msvcrt.fflush ".*" "main flushes standard output, to see its result"
    msvcrt.ferror ".*" "main reads the stream's error flag"
    msvcrt.fclose ".*" "main closes standard output, to see its result"
    msvcrt._errno "" "main takes errno at the first failure"
    msvcrt.strerror ".*" "the error line names the error"
    msvcrt.exit ".*" "the start-up ends the run with main's status")

set(ENV{LC_ALL} C)
# The program's image: where it is loaded is the loaddll channel's, how
# big it is its own header's.
string(REGEX REPLACE ".*[\\\\/]" "" name "${PROGRAM}")
string(REGEX REPLACE "^[A-Za-z]:" "" unix_program "${PROGRAM}")
string(REPLACE "\\" "/" unix_program "${unix_program}")
execute_process(COMMAND "${OBJDUMP}" -p "${unix_program}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status STREQUAL 0 OR NOT headers MATCHES "SizeOfImage[ \t]+([0-9a-f]+)")
    message(FATAL_ERROR "${OBJDUMP} -p ${unix_program} gave no SizeOfImage")
endif()
math(EXPR image_size "0x${CMAKE_MATCH_1}")

# The relay channel traces the calls from the program alone, and none is
# left out.  An exclusion list, where there is one, overrides the list to
# include.
set(wine env "WINEPREFIX=${WINEPREFIX}" "WINELOADER=${WINE}" WINEDEBUG=-all
    "${WINE}")
set(key "HKCU\\Software\\Wine\\Debug")
execute_process(COMMAND ${wine} reg delete "${key}" /v RelayFromExclude /f
    OUTPUT_QUIET ERROR_QUIET)
foreach(setting "RelayFromInclude;${name}" "RelayExclude;")
    list(GET setting 0 value_name)
    list(GET setting 1 value)
    execute_process(COMMAND ${wine} reg add "${key}" /v ${value_name}
                            /t REG_SZ /d "${value}" /f
        OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        message(FATAL_ERROR "wine reg add ${key} /v ${value_name} failed")
    endif()
endforeach()

# The cases' own results are theirs to report, one test each.
execute_process(
    COMMAND env "WINEPREFIX=${WINEPREFIX}" "WINELOADER=${WINE}"
            WINEDEBUG=+relay,+loaddll,+pid "${WINE}" "${CASES}" "${PROGRAM}"
    OUTPUT_QUIET ERROR_VARIABLE trace)
# A CMake list takes ; [ and ] for its own: in the arguments' text
# (a string's) they stand as , ( and ).
string(REPLACE ";" "," trace "${trace}")
string(REPLACE "[" "(" trace "${trace}")
string(REPLACE "]" ")" trace "${trace}")
string(REGEX MATCHALL "[^\n]+" lines "${trace}")

# Each process of the program, with where its image is: Wine may give a
# new process the number of one that ended, which then loads its own.
string(REGEX REPLACE "[][().+*?^$]" "\\\\\\0" name_pattern "${name}")
set(runs 0)
list(LENGTH allowed length)
math(EXPR last "${length} - 1")
set(refused "")
set(seen "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-f]+):[0-9a-f]+:trace:loaddll:[^ ]+ Loaded L\"[^\"]*\\.exe\" at ([0-9A-Fa-f]+)")
        set(pid ${CMAKE_MATCH_1})
        set(base 0x${CMAKE_MATCH_2})
        set(base_${pid} "")
        if(line MATCHES "\\\\${name_pattern}\" at ")
            math(EXPR base_${pid} "${base}")
            math(EXPR runs "${runs} + 1")
        endif()
        continue()
    endif()
    if(NOT line MATCHES "^([0-9a-f]+):[0-9a-f]+:Call ([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)\\((.*)\\) ret=([0-9a-f]+)$")
        continue()
    endif()
    set(pid ${CMAKE_MATCH_1})
    set(call ${CMAKE_MATCH_2})
    set(args "${CMAKE_MATCH_3}")
    set(return_to ${CMAKE_MATCH_4})
    if("${base_${pid}}" STREQUAL "")
        continue() # not a process of the program's
    endif()
    math(EXPR offset "0x${return_to} - ${base_${pid}}")
    if(offset LESS 0 OR offset GREATER_EQUAL image_size)
        continue() # a call of the loader's, or a DLL's own
    endif()
    set(ok OFF)
    foreach(i RANGE 0 ${last} 3)
        math(EXPR j "${i} + 1")
        list(GET allowed ${i} allowed_call)
        list(GET allowed ${j} allowed_args)
        if(call STREQUAL allowed_call AND args MATCHES "^(${allowed_args})$")
            set(ok ON)
            break()
        endif()
    endforeach()
    if(ok)
        list(APPEND seen ${call})
    else()
        string(APPEND refused "\n  ${call}(${args})")
    endif()
endforeach()
if(runs EQUAL 0)
    message(FATAL_ERROR "no process of ${name} was seen in the trace")
endif()
if(refused)
    message(FATAL_ERROR "${name} made calls that it does not need, in "
                        "${runs} runs:${refused}")
endif()
list(REMOVE_DUPLICATES seen)
list(LENGTH seen kinds)
message(STATUS "${name}: ${runs} runs, every call on the list (${kinds} "
               "of its functions)")
