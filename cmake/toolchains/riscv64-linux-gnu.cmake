# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# 64-bit RISC-V Linux.
# Compiler: Debian's g++-riscv64-linux-gnu; emulator: qemu-riscv64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(hi_triple riscv64-linux-gnu)
set(hi_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
