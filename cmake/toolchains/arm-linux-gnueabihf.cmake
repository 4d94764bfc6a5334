# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# 32-bit ARM Linux, ARMv7 with hardware floating point.
# Compiler: Debian's g++-arm-linux-gnueabihf; emulator: qemu-arm (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(hi_triple arm-linux-gnueabihf)
set(hi_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
