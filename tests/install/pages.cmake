# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run PROGRAM once under LAUNCHER, qemu-user, with pages of KIB KiB, as
# some of the machine's kernels have them.  4 KiB is qemu's and most
# kernels' own page size.  With KIB KiB the program writes HI and exits 0
# as it does with 4 KiB.  QEMU 9 and later take no -p: the test then says
# so, and CTest counts it skipped.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)
math(EXPR bytes "${KIB} * 1024")
list(APPEND LAUNCHER -p ${bytes})
execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" INPUT_FILE /dev/null
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL 0 AND err MATCHES "page ?size|-p")
    message(STATUS "qemu-user takes no other page size: ${err}")
    return()
endif()
expect_hi("${PROGRAM}")
message(STATUS "${PROGRAM}: HI with pages of ${KIB} KiB")
