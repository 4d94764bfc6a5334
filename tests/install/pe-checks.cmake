# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the headers of the Windows program PROGRAM with OBJDUMP: it loads
# at a randomised address anywhere in the 64-bit space and runs no data
# (DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT), needs no DLL but Windows's
# own KERNEL32.dll and the C runtime msvcrt.dll, and writes through the C
# runtime's printf, which hands even an unbuffered stream the whole text in
# one write (MinGW-w64's own printf writes it a character at a time).
cmake_minimum_required(VERSION 3.25)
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
string(REGEX MATCH "DLL Name: msvcrt.dll\n(([^\n]*[^ \n][^\n]*\n)*)" _
       "${headers}")
set(from_msvcrt "${CMAKE_MATCH_1}")
if(NOT from_msvcrt MATCHES "[ \t]printf\n")
    message(FATAL_ERROR "${PROGRAM} does not call msvcrt.dll's printf; it "
                        "takes from it:\n${from_msvcrt}")
endif()
message(STATUS "${PROGRAM}: ${flags}; imports ${dlls} and msvcrt.dll's "
               "printf")
