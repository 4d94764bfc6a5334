# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the ELF headers of the Linux program PROGRAM with READELF.
# binutils' readelf reads every machine's files, of either class and byte
# order.  The checks are these:
# - it is for MACHINE, the Debian name of the machine that its build is
#   for, as cmake/machines.txt names it by what readelf says (when MACHINE
#   is set);
# - STATIC: it names no interpreter to run it and no shared library to
#   load, so it starts without the dynamic loader;
# - RELRO: it has a segment to make read-only once the relocations are
#   done, and a dynamic one binds every symbol at start-up;
# - its stack is mapped without execute permission: a file that does not
#   say so gets an executable stack from the kernel on some machines;
# - what it takes from its C library is on the list below.  For a dynamic
#   program, that is its imports (functions, and data copied into it at
#   start-up).  Where its build's link map MAP is at hand, it is also
#   every symbol that hi's own code refers to, by the map's cross
#   reference table.  That holds whether or not the C library's own code
#   takes the symbol too.  It sees what no system call shows: a clock
#   read through the vDSO, random bytes, the locale, the environment.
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
    # the C runtime's start-up and exit, and the weak references of GCC's
    # start files, which nothing defines.  glibc's start file on arm64 and
    # arm calls abort should __libc_start_main ever return.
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
    # An undefined symbol's line ends in UND and its name, and its version.
    # The program may hold a copy of a datum of the library's (stdout,
    # environ, where the machine copies them).  Such a datum is defined in
    # the program, with the library's version.
    string(REGEX MATCHALL "[ \t]UND [^ \t\n@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^[ \t]UND " "")
    string(REGEX MATCHALL "OBJECT +(GLOBAL|WEAK) +DEFAULT +[0-9]+ [^ \t\n@]+@"
           copied "${symbols}")
    list(TRANSFORM copied REPLACE "^.* ([^ ]+)@$" "\\1")
    list(APPEND taken ${imports} ${copied})
    if(MAP AND EXISTS "${MAP}")
        # GNU ld's map ends in its cross reference table (--cref).  For each
        # symbol it has a line "SYMBOL FILE", naming the file that defines
        # it, then an indented line for each file that refers to it.  A long
        # name stands alone, its file indented on the next line.  hi takes
        # the symbols that an archive's member defines and hi's own objects
        # (not the system's files, by their absolute paths) refer to.  A
        # symbol that the linker makes for position-independent code is
        # listed under the first file that refers to it: it is left out.
        set(made_by_linker _GLOBAL_OFFSET_TABLE_ _gp_disp .TOC.)
        file(STRINGS "${MAP}" lines)
        list(FIND lines "Cross Reference Table" start)
        if(start LESS 0)
            message(FATAL_ERROR "${MAP} has no cross reference table: "
                                "hi is linked without --cref")
        endif()
        list(SUBLIST lines ${start} -1 table)
        foreach(line IN LISTS table)
            if(line MATCHES "^([^ \t]+)[ \t]*(.*)$")
                set(symbol "${CMAKE_MATCH_1}")
                set(file "${CMAKE_MATCH_2}")
                set(files 0)
            elseif(line MATCHES "^[ \t]+([^ \t]+)")
                set(file "${CMAKE_MATCH_1}")
            else()
                continue()
            endif()
            if(NOT file)
                continue()
            endif()
            math(EXPR files "${files} + 1")
            if(files EQUAL 1)
                string(REGEX MATCH "\\.a\\([^)]+\\)$" from_archive "${file}")
            elseif(from_archive AND NOT file MATCHES "^/" AND
                   NOT symbol IN_LIST made_by_linker)
                list(APPEND taken "${symbol}")
            endif()
        endforeach()
    endif()
    list(REMOVE_DUPLICATES taken)
    expect_only_needed("takes from its C library" "${taken}" "${needed}")
    list(APPEND checked "takes from its C library only what it needs")
endif()

list(JOIN checked "; " checked)
message(STATUS "${PROGRAM}: ${checked}")
