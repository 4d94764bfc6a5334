# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run PROGRAM once under LAUNCHER, qemu-user, with pages of 64 KiB, as
# arm64's and ppc64el's kernels may have them where 4 KiB is qemu's and
# most kernels' own: it writes HI and exits 0 as it does with 4 KiB.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)
list(APPEND LAUNCHER -p 65536)
expect_hi("${PROGRAM}")
message(STATUS "${PROGRAM}: HI with pages of 64 KiB")
