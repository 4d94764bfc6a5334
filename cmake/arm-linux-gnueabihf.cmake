# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Cross-compile for 32-bit ARM Linux, ARMv7 with hardware floating point
# (Debian's g++-arm-linux-gnueabihf), and run its programs under qemu-arm
# (Debian's qemu-user):
#   cmake -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(hi_triple arm-linux-gnueabihf)
set(hi_qemu qemu-arm)
set(hi_deb_arch armhf)
set(hi_rpm_arch armv7hl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
