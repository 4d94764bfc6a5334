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
#   say so gets an executable stack from the kernel on some machines;
# - what it takes from its C library is on the list below: a dynamic
#   program's imports (functions, and data copied into it at start-up),
#   and, where its build's link map MAP is at hand, the archive members
#   whose first reference came from hi's own code (a member that the C
#   library's own code pulled in first is not seen there).  That sees
#   what no system call shows: a clock read through the vDSO, random
#   bytes, the locale, the environment.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)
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

# What hi may take from its C library, and why.
set(needed
    # HI, its flush, the error flag, the close, and the stream
    printf fflush ferror fclose stdout
    # the error line: errno, its text, the line itself, which the compiler
    # may turn into fwrite or fputs, and the stream
    __errno_location strerror fprintf fwrite fputs stderr
    # the same, fortified (_FORTIFY_SOURCE, as Debian's flags set it)
    __printf_chk __fprintf_chk
    # the stack protector's report of a smashed stack
    __stack_chk_fail
    # the C runtime's start-up and exit (glibc's start file on arm64 and
    # arm calls abort should __libc_start_main ever return), and the weak
    # references
    # of GCC's start files, which nothing defines
    __libc_start_main __cxa_finalize abort __gmon_start__
    _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable)
set(taken "")
# A sanitizer's runtime takes what it wants: its program is not held here.
execute_process(COMMAND "${READELF}" --dyn-syms -W "${PROGRAM}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "${READELF} --dyn-syms ${PROGRAM} failed (${status})")
endif()
if(NOT symbols MATCHES "__asan_init|__ubsan_handle")
    # An undefined symbol's line ends in UND and its name, and its version;
    # a datum of the library's that the program holds a copy of (stdout,
    # environ, where the machine copies them) is defined in it, with the
    # library's version.
    string(REGEX MATCHALL "[ \t]UND [^ \t\n@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^[ \t]UND " "")
    string(REGEX MATCHALL "OBJECT +(GLOBAL|WEAK) +DEFAULT +[0-9]+ [^ \t\n@]+@"
           copied "${symbols}")
    list(TRANSFORM copied REPLACE "^.* ([^ ]+)@$" "\\1")
    list(APPEND taken ${imports} ${copied})
    if(MAP AND EXISTS "${MAP}")
        # GNU ld's map opens with a section, its heading and an empty line
        # and then up to the next empty line, of the archive members that
        # the link pulled in: "ARCHIVE(MEMBER)", then on the next line the
        # file whose reference pulled it, and the symbol.  Those that hi's
        # own objects pulled (not the system's files, by their absolute
        # paths) are what hi takes.
        file(READ "${MAP}" map)
        set(heading "Archive member included to satisfy reference by file (symbol)\n\n")
        string(FIND "${map}" "${heading}" start)
        set(pulled "")
        if(start GREATER_EQUAL 0)
            string(LENGTH "${heading}" length)
            math(EXPR start "${start} + ${length} - 1")
            string(SUBSTRING "${map}" ${start} -1 map)
            string(FIND "${map}" "\n\n" end)
            string(SUBSTRING "${map}" 0 ${end} map)
            string(REGEX MATCHALL
                   "\n[^ \n]+\\.a\\([^)\n]+\\)\n +[^ /\n][^ \n]* \\([^)\n]+\\)"
                   pulled "${map}")
        endif()
        foreach(entry IN LISTS pulled)
            string(REGEX MATCH "\\(([^)]+)\\)$" _ "${entry}")
            list(APPEND taken "${CMAKE_MATCH_1}")
        endforeach()
    endif()
    list(REMOVE_DUPLICATES taken)
    expect_only_needed("takes from its C library" "${taken}" "${needed}")
    list(APPEND checked "takes from its C library only what it needs")
endif()

list(JOIN checked "; " checked)
message(STATUS "${PROGRAM}: ${checked}")
