# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# These are the code of other projects that a linked hi holds.  That code
# is the start files and library members that the link takes from the C
# library and from the compiler's runtime, as Debian packages them.  Each
# runtime, by the name that hi_runtimes lists it under, has:
#   _sources    a regular expression of the Debian source packages it
#               comes from
#   _what       what it is
#   _copyright  its copyright holders
#   _spdx       its licence, as SPDX writes it
#   _source     set where the licence asks that its source be available
#               with the program (LGPL)
#   _text       the notice and licence that go with its code, as plain
#               text that ends in a newline, from licences/RUNTIME.txt
#               beside this file (none for MIT, which is hi's own)
#   _full       where a licence whose copy must go with a program that
#               holds the code is on a Debian system, if it is one
# A hi that holds code of a source package that no runtime here names is
# not built.  Its licence would go unsaid.
set(hi_runtimes musl wasi-libc glibc mingw-w64 gcc)
set(hi_licences "${CMAKE_CURRENT_LIST_DIR}/licences")

set(hi_runtime_musl_sources "^musl$")
set(hi_runtime_musl_what "musl, the C library")
set(hi_runtime_musl_copyright "2005-2020 Rich Felker, et al.")
set(hi_runtime_musl_spdx "MIT")
set(hi_runtime_musl_text "")

# wasi-libc is WebAssembly's C library.  It is musl's upper half (MIT),
# over cloudlibc's system interface (BSD-2-Clause) and wasi-libc's own
# start-up and dlmalloc.  Debian's copyright file gives those as CC0-1.0.
set(hi_runtime_wasi-libc_sources "^wasi-libc$")
set(hi_runtime_wasi-libc_what "wasi-libc, the C library for WebAssembly")
set(hi_runtime_wasi-libc_copyright "2005-2019 Rich Felker, et al.; 2015-2017 Nuxi (https://nuxi.nl/) and contributors")
set(hi_runtime_wasi-libc_spdx "MIT AND BSD-2-Clause AND CC0-1.0")
file(READ "${hi_licences}/wasi-libc.txt" hi_runtime_wasi-libc_text)

set(hi_runtime_gcc_sources "^gcc-[0-9]+(-cross(-[a-z]+)?)?$|^gcc-mingw-w64$")
set(hi_runtime_gcc_what "GCC's runtime library, libgcc")
set(hi_runtime_gcc_copyright "Free Software Foundation, Inc.")
set(hi_runtime_gcc_spdx "GPL-3.0-or-later WITH GCC-exception-3.1")
file(READ "${hi_licences}/gcc.txt" hi_runtime_gcc_text)

set(hi_runtime_glibc_sources "^glibc$|^cross-toolchain-base(-[a-z]+)?$")
set(hi_runtime_glibc_what "the GNU C Library")
set(hi_runtime_glibc_copyright "Free Software Foundation, Inc.")
set(hi_runtime_glibc_spdx "LGPL-2.1-or-later")
set(hi_runtime_glibc_source TRUE)
file(READ "${hi_licences}/glibc.txt" hi_runtime_glibc_text)
set(hi_runtime_glibc_full /usr/share/common-licenses/LGPL-2.1)

set(hi_runtime_mingw-w64_sources "^mingw-w64$")
set(hi_runtime_mingw-w64_what "MinGW-w64's C runtime start-up code and import libraries")
set(hi_runtime_mingw-w64_copyright "2009-2016 the mingw-w64 project")
set(hi_runtime_mingw-w64_spdx "ZPL-2.1")
file(READ "${hi_licences}/mingw-w64.txt" hi_runtime_mingw-w64_text)

# hi_runtime_of(SOURCE RESULT) sets RESULT to the runtime that the Debian
# source package SOURCE is, or to "" for none.
function(hi_runtime_of source result)
    set(${result} "" PARENT_SCOPE)
    foreach(runtime IN LISTS hi_runtimes)
        if(source MATCHES "${hi_runtime_${runtime}_sources}")
            set(${result} ${runtime} PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()
