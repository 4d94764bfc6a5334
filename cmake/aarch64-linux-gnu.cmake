# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Cross-compile for 64-bit ARM Linux (Debian's g++-aarch64-linux-gnu), and
# run its programs under qemu-aarch64 (Debian's qemu-user):
#   cmake -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(hi_triple aarch64-linux-gnu)
set(hi_qemu qemu-aarch64)
set(hi_deb_arch arm64)
set(hi_rpm_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
