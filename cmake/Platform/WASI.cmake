# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# WASI, the system interface of WebAssembly programs, which CMake does not
# know: a program is a module, named NAME.wasm, that links in all it uses.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
