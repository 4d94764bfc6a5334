# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Cross-compile for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64), and run its programs here under Wine's 64-bit
# loader (Debian's wine64):
#   cmake --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/../find-or-stop.cmake)

hi_find_or_stop(CMAKE_CXX_COMPILER g++-mingw-w64-x86-64
                x86_64-w64-mingw32-g++)
# C, for a project that has C sources of its own (GoogleTest's).
hi_find_or_stop(CMAKE_C_COMPILER gcc-mingw-w64-x86-64 x86_64-w64-mingw32-gcc)
# Every binutils program that the build uses is MinGW-w64's: this
# machine's own would write ELF files.
hi_find_or_stop(CMAKE_RC_COMPILER binutils-mingw-w64-x86-64
                x86_64-w64-mingw32-windres)
foreach(tool ar nm objcopy objdump ranlib readelf strip)
    string(TOUPPER ${tool} var)
    hi_find_or_stop(CMAKE_${var} binutils-mingw-w64-x86-64
                    x86_64-w64-mingw32-${tool})
endforeach()

# Wine's own 64-bit loader, by its path: Debian's "wine" script prefers
# /usr/lib/wine/wine, from whichever wine32 is installed, even another
# machine's (wine32:armhf on a machine that has armhf added).
hi_find_or_stop(HI_WINE64 wine64 wine64 PATHS /usr/lib/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HI_WINE64})
