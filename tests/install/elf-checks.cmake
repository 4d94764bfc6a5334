# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the ELF headers of the Linux program PROGRAM with READELF
# (binutils' readelf reads every machine's files, of either class and
# byte order):
# - it is for MACHINE, the Debian name of the machine that its build is
#   for, as cmake/machines.txt names it by what readelf says (when MACHINE
#   is set);
# - STATIC: it names no interpreter to run it and no shared library to
#   load, so it starts without the dynamic loader;
# - RELRO: it has a segment to make read-only once the relocations are
#   done, and a dynamic one binds every symbol at start-up;
# - its stack is mapped without execute permission: a file that does not
#   say so gets an executable stack from the kernel on some machines.
cmake_minimum_required(VERSION 3.25)
# What readelf prints is read in its own words, not in the caller's
# language.
set(ENV{LC_ALL} C)
execute_process(COMMAND "${READELF}" -hldW "${PROGRAM}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "${READELF} -hld ${PROGRAM} failed (${status}): "
                        "${err}")
endif()
set(checked "")

if(MACHINE)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/machines.cmake)
    hi_elf_key("${headers}" key)
    hi_machine(elf "${key}" file)
    if(NOT file_machine STREQUAL MACHINE)
        message(FATAL_ERROR "${PROGRAM} is for ${key} (\"${file_machine}\" "
                            "in cmake/machines.txt), not for ${MACHINE}")
    endif()
    list(APPEND checked "for ${MACHINE} (${key})")
endif()

if(STATIC)
    if(headers MATCHES "[ \t]INTERP[ \t]")
        message(FATAL_ERROR "${PROGRAM} is linked statically, but names an "
                            "interpreter:\n${headers}")
    endif()
    if(headers MATCHES "\\(NEEDED\\)")
        message(FATAL_ERROR "${PROGRAM} is linked statically, but needs a "
                            "shared library:\n${headers}")
    endif()
    list(APPEND checked "no interpreter or shared library")
endif()

if(RELRO)
    if(NOT headers MATCHES "[ \t]GNU_RELRO[ \t]")
        message(FATAL_ERROR "${PROGRAM} has no GNU_RELRO segment")
    endif()
    # Without a dynamic section nothing is bound at run time, lazily or not.
    if(headers MATCHES "Dynamic section" AND
       NOT headers MATCHES "\\((FLAGS|FLAGS_1)\\)[^\n]*(BIND_NOW|NOW)")
        message(FATAL_ERROR "${PROGRAM} binds its symbols lazily:\n"
                            "${headers}")
    endif()
    list(APPEND checked "full RELRO")
endif()

string(REGEX MATCH "[ \t]GNU_STACK[ \t][^\n]*" stack "${headers}")
if(NOT stack)
    message(FATAL_ERROR "${PROGRAM} has no GNU_STACK segment")
endif()
# The flags column is R, W and E, a letter or a space each, before the
# alignment.
if(stack MATCHES " R?W?E 0x[0-9a-f]+$")
    message(FATAL_ERROR "${PROGRAM} asks for an executable stack: ${stack}")
endif()
list(APPEND checked "a stack that is not executable")
list(JOIN checked "; " checked)
message(STATUS "${PROGRAM}: ${checked}")
