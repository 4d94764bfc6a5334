# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_find_or_stop(VAR PACKAGE NAME... [PATHS DIR...] [NO_CACHE]) sets VAR
# to the first program NAME found, in PATH and then in the DIRs.  Else
# configuring stops and names the Debian package PACKAGE that has it.
# CMake's own messages never name the package.  The build includes this
# file, and so do the toolchain files, which CMake reads before the project.
function(hi_find_or_stop var package)
    cmake_parse_arguments(PARSE_ARGV 2 arg "NO_CACHE" "" "PATHS")
    set(no_cache)
    if(arg_NO_CACHE)
        set(no_cache NO_CACHE)
    endif()
    find_program(${var} NAMES ${arg_UNPARSED_ARGUMENTS} PATHS ${arg_PATHS}
                 ${no_cache})
    if(NOT ${var})
        list(JOIN arg_UNPARSED_ARGUMENTS " or " names)
        message(FATAL_ERROR "hi: ${names} was not found "
                            "(Debian: apt-get install ${package})")
    endif()
endfunction()
