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

# hi_mingw_program(VAR NAME PACKAGE [PATH...]): VAR is the program NAME,
# or configuring stops and names the Debian package that has it.
function(hi_mingw_program var name package)
    find_program(${var} ${name} PATHS ${ARGN})
    if(NOT ${var})
        message(FATAL_ERROR "hi: ${name} was not found "
                            "(Debian: apt-get install ${package})")
    endif()
endfunction()

hi_mingw_program(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++
                 g++-mingw-w64-x86-64)
# C, for a project that has C sources of its own (GoogleTest's).
hi_mingw_program(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc
                 gcc-mingw-w64-x86-64)
# Every binutils program that the build uses is MinGW-w64's: this
# machine's own would write ELF files.
hi_mingw_program(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres
                 binutils-mingw-w64-x86-64)
foreach(tool ar nm objcopy objdump ranlib readelf strip)
    string(TOUPPER ${tool} var)
    hi_mingw_program(CMAKE_${var} x86_64-w64-mingw32-${tool}
                     binutils-mingw-w64-x86-64)
endforeach()

# Wine's own 64-bit loader, by its path: Debian's "wine" script prefers
# /usr/lib/wine/wine, from whichever wine32 is installed, even another
# machine's (wine32:armhf on a machine that has armhf added).
hi_mingw_program(HI_WINE64 wine64 wine64 /usr/lib/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HI_WINE64})
