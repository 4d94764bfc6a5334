# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the headers of the Windows program PROGRAM with OBJDUMP.  It loads
# at a randomised address anywhere in the 64-bit space and runs no data
# (DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT).  It needs no DLL but Windows's
# own KERNEL32.dll and the C runtime msvcrt.dll, and takes from them only
# the functions listed below.  It writes through the C runtime's printf,
# which hands even an unbuffered stream the whole text in one write.
# MinGW-w64's own printf writes it a character at a time.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)
# What objdump prints is read in its own words, not in the caller's
# language.
set(ENV{LC_ALL} C)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status}): ${err}")
endif()

# The flags are listed by name, a line each, after DllCharacteristics.
string(REGEX MATCH "DllCharacteristics[^\n]*\n(([ \t]+[A-Z_]+\n)*)" _
       "${headers}")
string(REGEX MATCHALL "[A-Z_]+" flags "${CMAKE_MATCH_1}")
foreach(flag DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT)
    if(NOT flag IN_LIST flags)
        message(FATAL_ERROR "${PROGRAM} lacks ${flag}: it has ${flags}")
    endif()
endforeach()

# The import table lists each DLL, then the functions taken from it.
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
list(TRANSFORM dlls REPLACE "DLL Name: " "")
list(TRANSFORM dlls TOLOWER)
list(SORT dlls)
if(NOT dlls STREQUAL "kernel32.dll;msvcrt.dll")
    message(FATAL_ERROR "${PROGRAM} imports ${dlls}, not KERNEL32.dll and "
                        "msvcrt.dll alone")
endif()

# What the program asks of Windows, whole: the functions it imports, as
# DLL:FUNCTION, are those that its C runtime's start-up and exit and its
# own writing need.  A file opened, a directory made, a process started,
# a console's settings changed would each import one more.
set(needed
    # hi's own: HI, the flush and close and their errors, the error line
    msvcrt.dll:printf msvcrt.dll:fflush msvcrt.dll:ferror msvcrt.dll:fclose
    msvcrt.dll:_errno msvcrt.dll:strerror msvcrt.dll:fprintf
    msvcrt.dll:fwrite
    # MinGW-w64's start-up and exit: the arguments, environment and
    # streams, the atexit list, the constructors, the exit
    msvcrt.dll:__getmainargs msvcrt.dll:__initenv msvcrt.dll:__iob_func
    msvcrt.dll:__set_app_type msvcrt.dll:__setusermatherr msvcrt.dll:_acmdln
    msvcrt.dll:_amsg_exit msvcrt.dll:_cexit msvcrt.dll:_commode
    msvcrt.dll:_fmode msvcrt.dll:_initterm msvcrt.dll:_onexit
    msvcrt.dll:exit msvcrt.dll:abort msvcrt.dll:calloc msvcrt.dll:malloc
    msvcrt.dll:free msvcrt.dll:memcpy msvcrt.dll:strlen msvcrt.dll:strncmp
    # its exception handler, which maps faults to signals, and its report
    # of a relocation it cannot make
    msvcrt.dll:signal msvcrt.dll:vfprintf
    kernel32.dll:SetUnhandledExceptionFilter kernel32.dll:__C_specific_handler
    # its pseudo-relocations, made by making the page writable for a while
    kernel32.dll:VirtualProtect kernel32.dll:VirtualQuery
    # its start-up lock, which a second thread waits on, and the window
    # flags of the start-up information
    kernel32.dll:Sleep kernel32.dll:GetStartupInfoA
    # its thread-local data's destructors, kept under a lock
    kernel32.dll:InitializeCriticalSection kernel32.dll:DeleteCriticalSection
    kernel32.dll:EnterCriticalSection kernel32.dll:LeaveCriticalSection
    kernel32.dll:TlsGetValue kernel32.dll:GetLastError)
string(REGEX MATCHALL "DLL Name: [^\n]+\n([^\n]*[^ \n][^\n]*\n)*" tables
       "${headers}")
set(imported "")
foreach(table IN LISTS tables)
    string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${table}")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    string(REGEX MATCHALL "\n[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[^ \t\n]+"
           entries "${table}")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE ".*[ \t]" "" function "${entry}")
        list(APPEND imported "${dll}:${function}")
    endforeach()
endforeach()
expect_only_needed(imports "${imported}" "${needed}")
if(NOT "msvcrt.dll:printf" IN_LIST imported)
    list(JOIN imported ", " imported)
    message(FATAL_ERROR "${PROGRAM} does not call msvcrt.dll's printf; it "
                        "imports ${imported}")
endif()
message(STATUS "${PROGRAM}: ${flags}; imports from ${dlls} only what it "
               "needs, msvcrt.dll's printf among it")
