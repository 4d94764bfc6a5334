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
#   _text       the text of that licence, indented by a space, a lone
#               dot an empty line (none for MIT, which is hi's own)
#   _full       where a licence whose copy must go with a program that
#               holds the code is on a Debian system, if it is one
# A hi that holds code of a source package that no runtime here names is
# not built.  Its licence would go unsaid.
set(hi_runtimes musl wasi-libc glibc mingw-w64 gcc)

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
set(hi_runtime_wasi-libc_text "\
 Its musl code is under the MIT licence, as hi is; its start-up code and
 malloc are dedicated to the public domain (CC0-1.0); its cloudlibc code
 is under this licence:
 .
 Copyright (c) 2015-2017 Nuxi, https://nuxi.nl/
 .
 Redistribution and use in source and binary forms, with or without
 modification, are permitted provided that the following conditions are
 met:
 .
 1. Redistributions of source code must retain the above copyright
    notice, this list of conditions and the following disclaimer.
 .
 2. Redistributions in binary form must reproduce the above copyright
    notice, this list of conditions and the following disclaimer in the
    documentation and/or other materials provided with the distribution.
 .
 THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS
 IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED
 TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A
 PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT
 HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL,
 SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED
 TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR
 PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF
 LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING
 NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
 SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.")

set(hi_runtime_gcc_sources "^gcc-[0-9]+(-cross(-[a-z]+)?)?$|^gcc-mingw-w64$")
set(hi_runtime_gcc_what "GCC's runtime library, libgcc")
set(hi_runtime_gcc_copyright "Free Software Foundation, Inc.")
set(hi_runtime_gcc_spdx "GPL-3.0-or-later WITH GCC-exception-3.1")
set(hi_runtime_gcc_text "\
 libgcc is free software under the GNU General Public License, version 3
 or later, with the GCC Runtime Library Exception, version 3.1, whose text
 follows. On Debian systems the GNU General Public License, version 3, is
 in /usr/share/common-licenses/GPL-3; it is also at
 https://www.gnu.org/licenses/gpl-3.0.html.
 .
 GCC RUNTIME LIBRARY EXCEPTION
 .
 Version 3.1, 31 March 2009
 .
 Copyright (C) 2009 Free Software Foundation, Inc. <http://fsf.org/>
 .
 Everyone is permitted to copy and distribute verbatim copies of this
 license document, but changing it is not allowed.
 .
 This GCC Runtime Library Exception (\"Exception\") is an additional
 permission under section 7 of the GNU General Public License, version
 3 (\"GPLv3\"). It applies to a given file (the \"Runtime Library\") that
 bears a notice placed by the copyright holder of the file stating that
 the file is governed by GPLv3 along with this Exception.
 .
 When you use GCC to compile a program, GCC may combine portions of
 certain GCC header files and runtime libraries with the compiled
 program. The purpose of this Exception is to allow compilation of
 non-GPL (including proprietary) programs to use, in this way, the
 header files and runtime libraries covered by this Exception.
 .
 0. Definitions.
 .
 A file is an \"Independent Module\" if it either requires the Runtime
 Library for execution after a Compilation Process, or makes use of an
 interface provided by the Runtime Library, but is not otherwise based
 on the Runtime Library.
 .
 \"GCC\" means a version of the GNU Compiler Collection, with or without
 modifications, governed by version 3 (or a specified later version) of
 the GNU General Public License (GPL) with the option of using any
 subsequent versions published by the FSF.
 .
 \"GPL-compatible Software\" is software whose conditions of propagation,
 modification and use would permit combination with GCC in accord with
 the license of GCC.
 .
 \"Target Code\" refers to output from any compiler for a real or virtual
 target processor architecture, in executable form or suitable for
 input to an assembler, loader, linker and/or execution
 phase. Notwithstanding that, Target Code does not include data in any
 format that is used as a compiler intermediate representation, or used
 for producing a compiler intermediate representation.
 .
 The \"Compilation Process\" transforms code entirely represented in
 non-intermediate languages designed for human-written code, and/or in
 Java Virtual Machine byte code, into Target Code. Thus, for example,
 use of source code generators and preprocessors need not be considered
 part of the Compilation Process, since the Compilation Process can be
 understood as starting with the output of the generators or
 preprocessors.
 .
 A Compilation Process is \"Eligible\" if it is done using GCC, alone or
 with other GPL-compatible software, or if it is done without using any
 work based on GCC. For example, using non-GPL-compatible Software to
 optimize any GCC intermediate representations would not qualify as an
 Eligible Compilation Process.
 .
 1. Grant of Additional Permission.
 .
 You have permission to propagate a work of Target Code formed by
 combining the Runtime Library with Independent Modules, even if such
 propagation would otherwise violate the terms of GPLv3, provided that
 all Target Code was generated by Eligible Compilation Processes. You
 may then convey such a combination under terms of your choice,
 consistent with the licensing of the Independent Modules.
 .
 2. No Weakening of GCC Copyleft.
 .
 The availability of this Exception does not imply any general
 presumption that third-party software is unaffected by the copyleft
 requirements of the license of GCC.")

set(hi_runtime_glibc_sources "^glibc$|^cross-toolchain-base(-[a-z]+)?$")
set(hi_runtime_glibc_what "the GNU C Library")
set(hi_runtime_glibc_copyright "Free Software Foundation, Inc.")
set(hi_runtime_glibc_spdx "LGPL-2.1-or-later")
set(hi_runtime_glibc_source TRUE)
set(hi_runtime_glibc_text "\
 The GNU C Library is free software under the GNU Lesser General Public
 License, version 2.1 or later; its start files permit their linking into
 any program without restriction.  Where hi is linked with it statically,
 hi's own source, free under the MIT licence, is the means that the
 licence asks for to link hi again with a changed library.
 .
 The licence is at https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html;
 on Debian systems it is also in /usr/share/common-licenses/LGPL-2.1.")
set(hi_runtime_glibc_full /usr/share/common-licenses/LGPL-2.1)

set(hi_runtime_mingw-w64_sources "^mingw-w64$")
set(hi_runtime_mingw-w64_what "MinGW-w64's C runtime start-up code and import libraries")
set(hi_runtime_mingw-w64_copyright "2009-2016 the mingw-w64 project")
set(hi_runtime_mingw-w64_spdx "ZPL-2.1")
set(hi_runtime_mingw-w64_text "\
 Redistribution and use in source and binary forms, with or without
 modification, are permitted provided that the following conditions
 are met:
 .
    1. Redistributions in source code must retain the accompanying
       copyright notice, this list of conditions, and the following
       disclaimer.
    2. Redistributions in binary form must reproduce the accompanying
       copyright notice, this list of conditions, and the following
       disclaimer in the documentation and/or other materials provided
       with the distribution.
    3. Names of the copyright holders must not be used to endorse or
       promote products derived from this software without prior
       written permission from the copyright holders.
    4. The right to distribute this software or to use it for any
       purpose does not give you the right to use Servicemarks (sm) or
       Trademarks (tm) of the copyright holders.  Use of them is
       covered by separate agreement with the copyright holders.
    5. If any files are modified, you must cause the modified files to
       carry prominent notices stating that you changed the files and
       the date of any change.
 .
 Disclaimer
 .
 THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS ``AS IS'' AND ANY
 EXPRESSED OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
 IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR
 PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDERS BE
 LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
 CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
 SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR
 BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY,
 WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE
 OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE,
 EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.")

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
