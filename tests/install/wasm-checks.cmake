# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Check the WebAssembly program PROGRAM, as NODE's WebAssembly reads it.  It
# must be a WASI command, which exports _start and its memory.  What it asks
# of the system, whole, must be the WASI functions that wasi-libc's start-up
# and exit and hi's own writing need.  A file opened, a clock read, the
# environment or random bytes taken would each import one more.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)
if(NOT NODE)
    message(FATAL_ERROR "node, which reads the module, was not found "
                        "(Debian: apt-get install nodejs)")
endif()
execute_process(COMMAND "${NODE}" -e "
const wasm = new WebAssembly.Module(require('fs').readFileSync(process.argv[1]));
for (const i of WebAssembly.Module.imports(wasm))
    console.log('import ' + i.module + ':' + i.name + ':' + i.kind);
for (const e of WebAssembly.Module.exports(wasm))
    console.log('export ' + e.name + ':' + e.kind);
" "${PROGRAM}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "node cannot read ${PROGRAM} (${status}): ${err}")
endif()
string(REGEX MATCHALL "import [^\n]+" imports "${listing}")
string(REGEX MATCHALL "export [^\n]+" exports "${listing}")
list(TRANSFORM imports REPLACE "^import " "")
list(TRANSFORM exports REPLACE "^export " "")

set(command_exports "_start:function;memory:memory")
list(SORT exports)
if(NOT exports STREQUAL command_exports)
    message(FATAL_ERROR "${PROGRAM} exports ${exports}, not a WASI "
                        "command's _start and memory alone")
endif()

set(wasi wasi_snapshot_preview1)
set(needed
    # hi's own: HI and the error line, the close of standard output
    ${wasi}:fd_write:function ${wasi}:fd_close:function
    # wasi-libc's stdio: whether a stream is a terminal, which sets its
    # buffering, and the seek that a stream's close makes where it has
    # read ahead
    ${wasi}:fd_fdstat_get:function ${wasi}:fd_seek:function
    # wasi-libc's start-up, for main's argc and argv, and its exit
    ${wasi}:args_sizes_get:function ${wasi}:args_get:function
    ${wasi}:proc_exit:function)
expect_only_needed(imports "${imports}" "${needed}")
if(NOT "${wasi}:fd_write:function" IN_LIST imports)
    message(FATAL_ERROR "${PROGRAM} does not import fd_write: it cannot "
                        "write HI")
endif()
list(JOIN imports ", " imports)
message(STATUS "${PROGRAM}: a WASI command that imports only what it "
               "needs: ${imports}")
