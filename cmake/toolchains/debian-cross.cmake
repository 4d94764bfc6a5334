# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Debian's Linux cross compilers (g++-TRIPLE), with glibc or with musl
# (musl-dev:ARCH), and qemu-user to run what they make.  The preset names
# them in three cache variables:
#   HI_CROSS_TRIPLE    the compiler's prefix, such as aarch64-linux-gnu
#   HI_CROSS_EMULATOR  the qemu-user program, such as qemu-aarch64
#   HI_CROSS_MUSL      musl's name for the machine, such as
#                      aarch64-linux-musl, to link with musl; empty: glibc
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${HI_CROSS_TRIPLE}")
# try_compile reads this file again, and needs the same three.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     HI_CROSS_TRIPLE HI_CROSS_EMULATOR HI_CROSS_MUSL)

if(HI_CROSS_MUSL)
    # musl has no C++ library: the C compiler, with musl's headers, start
    # files and library in place of glibc's, compiles hi's C++, which
    # needs none.  CMake passes the compile flags to the link too.
    set(CMAKE_CXX_COMPILER ${HI_CROSS_TRIPLE}-gcc)
    set(CMAKE_CXX_FLAGS_INIT "-specs=/usr/lib/${HI_CROSS_MUSL}/musl-gcc.specs")
else()
    set(CMAKE_CXX_COMPILER ${HI_CROSS_TRIPLE}-g++)
endif()
# Run this machine's programs here; -L finds glibc for a dynamic one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${HI_CROSS_EMULATOR} -L /usr/${HI_CROSS_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${HI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
