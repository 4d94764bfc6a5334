# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Cross-compile for 64-bit RISC-V Linux (Debian's g++-riscv64-linux-gnu),
# and run its programs under qemu-riscv64 (Debian's qemu-user):
#   cmake -B build-riscv64 --toolchain cmake/riscv64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(hi_triple riscv64-linux-gnu)
set(hi_qemu qemu-riscv64)
set(hi_deb_arch riscv64)
set(hi_rpm_arch riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
