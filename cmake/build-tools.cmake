# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This file is included before project().  It looks first for the build
# program and the C++ compiler that project() is about to look for.  A
# missing one then stops configuring with the name of its Debian package,
# which CMake's own messages never give.  A preset that names its compiler
# by program names that program's package in HI_CXX_PACKAGE.  The clang and
# musl presets do so.  A toolchain file finds its own, as those of the
# cross and Windows builds do.

include(${CMAKE_CURRENT_LIST_DIR}/find-or-stop.cmake)

if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT CMAKE_MAKE_PROGRAM)
    hi_find_or_stop(found make make NO_CACHE)
endif()
# A toolchain file finds its own compiler and tools, and their packages.
if(CMAKE_TOOLCHAIN_FILE)
    return()
endif()
if(DEFINED CMAKE_CXX_COMPILER)
    if(HI_CXX_PACKAGE AND NOT IS_ABSOLUTE "${CMAKE_CXX_COMPILER}")
        hi_find_or_stop(found ${HI_CXX_PACKAGE} ${CMAKE_CXX_COMPILER}
                        NO_CACHE)
    endif()
elseif(NOT DEFINED ENV{CXX})
    # g++ and c++ are the first names of CMake's own search.  Debian's g++
    # provides both.
    hi_find_or_stop(found g++ c++ g++ NO_CACHE)
endif()
