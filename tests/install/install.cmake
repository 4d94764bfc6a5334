# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Install BUILD_DIR into a fresh prefix WORK_DIR, stripped, check its files
# and run the installed hi through LAUNCHER (a list, empty for none).
# WINDOWS says whether BUILD_DIR builds hi.exe, which is installed flat,
# WASI whether it builds hi.wasm.
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
installing("${BUILD_DIR}" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
           --prefix "${WORK_DIR}" --strip)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}\n${out}")
endif()
if(WINDOWS)
    expect_files("${WORK_DIR}" hi.exe README.md LICENSE.txt)
    expect_hi("${WORK_DIR}/hi.exe")
elseif(WASI)
    list(TRANSFORM hi_installed_files REPLACE "^bin/hi$" bin/hi.wasm)
    expect_files("${WORK_DIR}" ${hi_installed_files})
    expect_hi("${WORK_DIR}/bin/hi.wasm")
else()
    expect_files("${WORK_DIR}" ${hi_installed_files})
    expect_hi("${WORK_DIR}/bin/hi")
endif()
