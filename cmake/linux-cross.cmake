# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# What the toolchain files for Debian's Linux cross compilers share.  Each
# sets, then includes this file:
#   CMAKE_SYSTEM_PROCESSOR  the machine, as uname -m names it
#   hi_triple               the compiler's prefix (aarch64-linux-gnu)
#   hi_qemu                 the qemu-user program that runs its binaries
#   hi_deb_arch, hi_rpm_arch  the machine, as Debian and RPM name it
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${hi_triple}-g++)
# Run this machine's programs here; -L finds the libraries of a dynamic one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${hi_qemu} -L /usr/${hi_triple})

# Where the C library has no start file for a static PIE (rcrt1.o), as
# Debian's for armhf and riscv64, a static hi is linked plainly static.
if(NOT EXISTS /usr/${hi_triple}/lib/rcrt1.o)
    set(HI_STATIC_FLAG -static CACHE STRING "Link options for a static hi")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${hi_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The packages are for that machine, not this one.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${hi_deb_arch})
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${hi_rpm_arch})
