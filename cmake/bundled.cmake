# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This writes OUT, the Debian packages whose code a linked hi holds.  Its
# link map MAP names the start files and archive members of the system's
# that went in.  The objects of the build's own, or of a link-time
# optimiser, are hi's.  It runs so:
#   cmake -DMAP=BUILD/hi.map -DOUT=BUILD/bundled.txt -P cmake/bundled.cmake
# It writes a line for each package:
#   binary-package version source-package source-version licence
# The licence is as SPDX writes it (cmake/runtimes.cmake).  The packages
# name them in their copyright and licence files, and the release in its
# SPDX document.  They run this, not the build.  Without dpkg, or for a
# file of no package, the line is not written, and this says so.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtimes.cmake)

# GNU ld's map names a start file as "LOAD FILE.o" and an archive member as
# "ARCHIVE.a(MEMBER.o)" at the start of a line.  wasm-ld's map names
# either after its columns, as "FILE.o:(SYMBOL)" or
# "ARCHIVE.a(MEMBER.o):(SYMBOL)".
file(STRINGS "${MAP}" loads REGEX "^LOAD /(usr|lib)[^ ]*\\.o$")
file(STRINGS "${MAP}" members REGEX "^/(usr|lib)[^ ()]*\\.a\\(")
file(STRINGS "${MAP}" wasm REGEX "^ .* /(usr|lib)/[^ ():]*\\.(o:|a\\()")
set(paths "")
foreach(line IN LISTS loads members wasm)
    string(REGEX MATCH "/(usr|lib)/[^ ():]*\\.[oa]" path "${line}")
    file(REAL_PATH "${path}" path)
    list(APPEND paths "${path}")
endforeach()
list(REMOVE_DUPLICATES paths)

find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
    file(WRITE "${OUT}" "")
    message(STATUS "hi: no dpkg-query: the licence file names no C "
                   "library or compiler runtime code in hi, and the static "
                   ".deb and .rpm builds stop")
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/owners.cmake)
hi_debian_owners("${paths}")

set(lines "")
foreach(path IN LISTS paths)
    set(owner "${owner_of_${path}}")
    if(owner STREQUAL "")
        message(WARNING "hi: ${path}, which went into hi, is no Debian "
                        "package's: the packages will not name it")
        continue()
    endif()
    execute_process(COMMAND "${DPKG_QUERY}" -W
            "-f=\${Version} \${source:Package} \${source:Version}" "${owner}"
        OUTPUT_VARIABLE versions RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        message(FATAL_ERROR "hi: dpkg-query -W ${owner} failed (${status}), "
                            "though dpkg -S names it as the owner of "
                            "${path}: dpkg --audit says what is wrong with "
                            "its database")
    endif()
    string(REGEX MATCH "^[^ ]+ ([^ ]+)" _ "${versions}")
    hi_runtime_of("${CMAKE_MATCH_1}" runtime)
    if(runtime STREQUAL "")
        message(FATAL_ERROR "hi holds ${path}, of the Debian source package "
                            "${CMAKE_MATCH_1}, whose licence "
                            "cmake/runtimes.cmake does not know")
    endif()
    list(APPEND lines "${owner} ${versions} ${hi_runtime_${runtime}_spdx}")
endforeach()
list(REMOVE_DUPLICATES lines)
list(SORT lines)
list(JOIN lines "\n" text)
if(NOT text STREQUAL "")
    string(APPEND text "\n")
endif()
file(WRITE "${OUT}.new" "${text}")
configure_file("${OUT}.new" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.new")
