# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This file builds with Debian's Linux cross compilers (g++-TRIPLE), with
# glibc or with musl (musl-dev:ARCH).  qemu-user runs what they make.  The
# preset names them in three cache variables:
#   HI_CROSS_TRIPLE    the compiler's prefix, such as aarch64-linux-gnu
#   HI_CROSS_EMULATOR  the qemu-user program, such as qemu-aarch64
#   HI_CROSS_MUSL      musl's name for the machine, such as
#                      aarch64-linux-musl, to link with musl; empty: glibc
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${HI_CROSS_TRIPLE}")
# try_compile reads this file again, and needs the same three.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     HI_CROSS_TRIPLE HI_CROSS_EMULATOR HI_CROSS_MUSL)

set(CMAKE_FIND_ROOT_PATH /usr/${HI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/../find-or-stop.cmake)

if(HI_CROSS_MUSL)
    # musl has no C++ library.  The C compiler compiles hi's C++, which
    # needs none, with musl's headers, start files and library in place of
    # glibc's.  CMake passes the compile flags to the link too.
    hi_find_or_stop(CMAKE_CXX_COMPILER gcc-${HI_CROSS_TRIPLE}
                    ${HI_CROSS_TRIPLE}-gcc)
    set(specs /usr/lib/${HI_CROSS_MUSL}/musl-gcc.specs)
    if(NOT EXISTS ${specs})
        execute_process(COMMAND dpkg-architecture -t${HI_CROSS_TRIPLE}
                                -qDEB_HOST_ARCH
            OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # Debian 12 builds musl for most machines, but not for all, such
        # as riscv64.  For the others, .ci/run install builds it from
        # Debian's musl source.  apt knows which it is once the machine is
        # a foreign one here.  madison lists the archive's versions, not a
        # locally built one.
        execute_process(COMMAND apt-cache madison musl-dev:${arch}
            OUTPUT_VARIABLE archived ERROR_QUIET)
        execute_process(COMMAND dpkg --print-foreign-architectures
            OUTPUT_VARIABLE foreign ERROR_QUIET)
        string(REGEX MATCH "(^|\n)${arch}(\n|$)" added "${foreign}")
        if(archived)
            set(how "apt-get install musl-dev:${arch}")
        elseif(added)
            string(CONCAT how "the archive has no musl-dev:${arch}: build "
                "it from Debian's musl source package (BUILDING.md)")
        else()
            string(CONCAT how "dpkg --add-architecture ${arch}; apt-get "
                "update; then configure again, to learn where its musl-dev "
                "comes from")
        endif()
        message(FATAL_ERROR "hi: musl for ${HI_CROSS_MUSL} was not found, "
            "no ${specs} (Debian: ${how}; `.ci/run install` installs "
            "every machine's)")
    endif()
    set(CMAKE_CXX_FLAGS_INIT "-specs=${specs}")
else()
    hi_find_or_stop(CMAKE_CXX_COMPILER g++-${HI_CROSS_TRIPLE}
                    ${HI_CROSS_TRIPLE}-g++)
endif()

# Every binutils program that a build, an install, a package or a test
# uses is the machine's own.  This machine's strip cannot write another
# machine's files.  CMake also derives no prefix from a C compiler that
# stands in for C++.
foreach(tool ar nm objcopy objdump ranlib readelf strip)
    string(TOUPPER ${tool} var)
    hi_find_or_stop(CMAKE_${var} binutils-${HI_CROSS_TRIPLE}
                    ${HI_CROSS_TRIPLE}-${tool})
endforeach()

# The tests run this machine's programs here.  -L finds glibc for a
# dynamic one.  A build without its tests needs no qemu-user.  A build
# with them stops without it (CMakeLists.txt).
find_program(HI_QEMU ${HI_CROSS_EMULATOR})
if(HI_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HI_QEMU} -L /usr/${HI_CROSS_TRIPLE})
endif()
