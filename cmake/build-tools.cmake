# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Included before project(): the build program and the C++ compiler that
# project() is about to look for, looked for here first, so that a missing
# one stops configuring with the name of its Debian package, which CMake's
# own messages never give.  A preset that names its compiler by program
# names that program's package in HI_CXX_PACKAGE (the clang and musl
# presets); a toolchain file (the cross and Windows builds) finds its own.

# hi_require_program(PACKAGE NAME...): one of the programs NAME is in the
# PATH, or configuring stops and names the Debian package PACKAGE.
function(hi_require_program package)
    find_program(found NAMES ${ARGN} NO_CACHE)
    if(NOT found)
        list(JOIN ARGN " or " names)
        message(FATAL_ERROR "hi: ${names} was not found "
                            "(Debian: apt-get install ${package})")
    endif()
endfunction()

if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT CMAKE_MAKE_PROGRAM)
    hi_require_program(make make)
endif()
if(CMAKE_TOOLCHAIN_FILE)
    # Its compiler and tools, and their packages, are its own.
elseif(DEFINED CMAKE_CXX_COMPILER)
    if(HI_CXX_PACKAGE AND NOT IS_ABSOLUTE "${CMAKE_CXX_COMPILER}")
        hi_require_program(${HI_CXX_PACKAGE} ${CMAKE_CXX_COMPILER})
    endif()
elseif(NOT DEFINED ENV{CXX})
    # The first names of CMake's own search: Debian's g++ provides both.
    hi_require_program(g++ c++ g++)
endif()
