# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# 64-bit ARM Linux.
# Compiler: Debian's g++-aarch64-linux-gnu; emulator: qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(hi_triple aarch64-linux-gnu)
set(hi_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
