# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# What the toolchain files for Debian's Linux cross compilers share.  Each
# sets these, then includes this file:
#   CMAKE_SYSTEM_PROCESSOR  the machine, as uname -m names it
#   hi_triple               the compiler's prefix (aarch64-linux-gnu)
#   hi_qemu                 the qemu-user program that runs its binaries
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${hi_triple}-g++)
# Run this machine's programs here; -L finds the libraries of a dynamic one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${hi_qemu} -L /usr/${hi_triple})

set(CMAKE_FIND_ROOT_PATH /usr/${hi_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
