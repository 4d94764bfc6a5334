# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Write the licence file of a linked hi, for a package or an archive that
# carries it, in BUILD_DIR, the build that linked it:
#   cmake -DBUILD_DIR=BUILD -P cmake/notices.cmake
#   BUILD/carried.txt       the Debian packages whose code hi holds, as
#                           cmake/carried.cmake reads them from hi.map
#   BUILD/licence.txt       hi's licence, then the notice and licence of
#                           the code of each runtime that hi holds
#   BUILD/licence-spdx.txt  hi's licence and theirs, as SPDX writes it
#   BUILD/copyright.dep5    the same for a .deb's copyright file: the
#                           paragraph of usr/bin/hi, and one for each
#                           licence but hi's own, as Debian names them
#   BUILD/hi.substvars      hi:Static-Built-Using, the Debian source
#                           packages whose code hi holds, and
#                           hi:Built-Using, those among them whose licence
#                           asks for their source
# The Windows ZIP carries licence.txt as LICENSE.txt, the .rpm of a static
# hi among its %license files, the .deb copyright.dep5 in its copyright
# file (debian/carried).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtimes.cmake)

# The runtimes whose code hi holds, in the table's order, and for each the
# Debian source packages it came from, "name version" each.
set(held "")
if(EXISTS "${BUILD_DIR}/hi.map")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DMAP=${BUILD_DIR}/hi.map"
            "-DOUT=${BUILD_DIR}/carried.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/carried.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
if(EXISTS "${BUILD_DIR}/carried.txt")
    file(STRINGS "${BUILD_DIR}/carried.txt" carried)
else()
    set(carried "")
    message(NOTICE "hi: ${BUILD_DIR}/carried.txt was not made: the licence "
                   "file names no code of the C library or compiler runtime")
endif()
foreach(line IN LISTS carried)
    string(REGEX MATCH "^[^ ]+ [^ ]+ ([^ ]+) ([^ ]+)" _ "${line}")
    hi_runtime_of("${CMAKE_MATCH_1}" runtime)
    if(runtime STREQUAL "")
        message(FATAL_ERROR "hi: no licence known for ${CMAKE_MATCH_1} "
                            "(cmake/runtimes.cmake)")
    endif()
    list(APPEND sources_${runtime} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    set(used "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
    list(APPEND static_built_using "${used}")
    if(hi_runtime_${runtime}_source)
        list(APPEND built_using "${used}")
    endif()
endforeach()
set(spdx MIT)
foreach(runtime IN LISTS hi_runtimes)
    if(sources_${runtime})
        list(REMOVE_DUPLICATES sources_${runtime})
        list(JOIN sources_${runtime} ", " sources_${runtime})
        list(APPEND held ${runtime})
        if(NOT hi_runtime_${runtime}_spdx STREQUAL "MIT")
            string(APPEND spdx " AND ${hi_runtime_${runtime}_spdx}")
        endif()
    endif()
endforeach()

# hi's own licence, and its holder.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../LICENSES/MIT.txt" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")

# hi's licence, followed by the notice and licence of each runtime whose
# code hi holds.
set(notice "${licence}")
if(held)
    string(APPEND notice "
----------------------------------------------------------------------

Besides its own code, hi holds code of these, under their own licences.
")
endif()
set(texts "")
foreach(runtime IN LISTS held)
    string(APPEND notice "
${hi_runtime_${runtime}_what} (Debian's ${sources_${runtime}})
Copyright ${hi_runtime_${runtime}_copyright}
Licence: ${hi_runtime_${runtime}_spdx}")
    if(hi_runtime_${runtime}_text STREQUAL "")
        string(APPEND notice ", as above.\n")
    else()
        # Each line less the one space that indents it, a lone dot
        # an empty line.
        string(REPLACE "\n .\n" "\n\n" text
               "\n\n${hi_runtime_${runtime}_text}")
        string(REPLACE "\n " "\n" text "${text}")
        string(APPEND notice "${text}\n")
    endif()
    # A licence whose copy must go with the program, after the rest.
    if(hi_runtime_${runtime}_full)
        if(NOT EXISTS "${hi_runtime_${runtime}_full}")
            message(FATAL_ERROR "hi: the package needs the text of "
                "${hi_runtime_${runtime}_spdx}, "
                "${hi_runtime_${runtime}_full} (Debian: base-files)")
        endif()
        file(READ "${hi_runtime_${runtime}_full}" full)
        string(APPEND notice "\nThe licence's text follows.\n")
        string(APPEND texts "
----------------------------------------------------------------------

${full}")
    endif()
endforeach()
string(APPEND notice "${texts}")
file(WRITE "${BUILD_DIR}/licence.txt" "${notice}")
file(WRITE "${BUILD_DIR}/licence-spdx.txt" "${spdx}\n")

# The .deb's: usr/bin/hi's paragraph, then the licences that it names
# beyond hi's own Expat, which the copyright file has already.
set(holders "${holder}")
set(dep5 Expat)
set(comment "")
set(paragraphs "")
foreach(runtime IN LISTS held)
    list(APPEND holders "${hi_runtime_${runtime}_copyright}")
    if(NOT dep5 MATCHES "(^| and )${hi_runtime_${runtime}_dep5}( and |$)")
        string(APPEND dep5 " and ${hi_runtime_${runtime}_dep5}")
        if(NOT hi_runtime_${runtime}_dep5 STREQUAL "Expat")
            string(APPEND paragraphs "
License: ${hi_runtime_${runtime}_dep5}
${hi_runtime_${runtime}_text}
")
        endif()
    endif()
    string(APPEND comment "\n ${hi_runtime_${runtime}_what}: Debian's "
                          "${sources_${runtime}}.")
endforeach()
list(REMOVE_DUPLICATES holders)
list(JOIN holders "\n           " holders)
file(WRITE "${BUILD_DIR}/copyright.dep5" "
Files: usr/bin/hi
Copyright: ${holders}
License: ${dep5}
Comment: Besides its own code, the static hi holds code of these:${comment}
${paragraphs}")
list(REMOVE_DUPLICATES static_built_using)
list(REMOVE_DUPLICATES built_using)
list(JOIN static_built_using ", " static_built_using)
list(JOIN built_using ", " built_using)
file(WRITE "${BUILD_DIR}/hi.substvars" "\
hi:Static-Built-Using=${static_built_using}
hi:Built-Using=${built_using}
")
