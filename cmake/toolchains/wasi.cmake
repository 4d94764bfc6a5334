# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi as a WebAssembly program for WASI preview 1 (wasm32-wasi), by Debian's
# clang, its lld and wasi-libc, with clang's runtime for WebAssembly; and
# tools/wasi-run, around Node's WASI, to run what they make.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# Platform/WASI.cmake, which CMake's own modules lack.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/..")

# hi_wasi_needs(PACKAGE PATH): PATH exists, or configuring stops and names
# the Debian package that has it.
function(hi_wasi_needs package path)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "hi: ${path} was not found "
                            "(Debian: apt-get install ${package})")
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../find-or-stop.cmake)
hi_find_or_stop(HI_WASI_CLANG clang clang++-14 clang++)
hi_find_or_stop(HI_WASM_LD lld wasm-ld-14 wasm-ld)
# wasi-libc's headers, start files and library are under /usr, where clang
# looks for them as the sysroot's include/wasm32-wasi and lib/wasm32-wasi.
hi_wasi_needs(wasi-libc /usr/lib/wasm32-wasi/libc.a)
execute_process(COMMAND "${HI_WASI_CLANG}" --target=wasm32-wasi
        -print-libgcc-file-name
    OUTPUT_VARIABLE builtins OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${HI_WASI_CLANG}" -dumpversion
    OUTPUT_VARIABLE clang_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" clang_major "${clang_version}")
hi_wasi_needs(libclang-rt-${clang_major}-dev-wasm32 "${builtins}")

set(CMAKE_CXX_COMPILER "${HI_WASI_CLANG}")
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
# No C++ library: wasi-libc is all that hi needs.  At the link, clang runs
# binaryen's wasm-opt after wasm-ld whenever it finds one and the last -O
# is not -O0: so -O0 comes last, and an installed binaryen changes nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib++ -O0")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# tools/wasi-run runs the tests' hi.wasm with the Node found here.  A build
# without its tests needs no Node; one with them stops without it
# (CMakeLists.txt).
find_program(HI_NODE node)
if(HI_NODE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${HI_NODE};${CMAKE_CURRENT_LIST_DIR}/../../tools/wasi-run")
endif()
