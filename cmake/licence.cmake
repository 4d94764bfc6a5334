# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This writes the licence file of a linked hi, for a package or an archive
# that carries it.  It writes it in BUILD_DIR, the build that linked it:
#   cmake -DBUILD_DIR=BUILD -P cmake/licence.cmake
# It writes, in BUILD:
#   bundled.txt           the Debian packages whose code hi holds, as
#                         cmake/bundled.cmake reads them from hi.map
#   bundled-runtimes.txt  a line for each runtime whose code hi holds
#   licence.txt           hi's licence, then the notice and licence of the
#                         code of each runtime that hi holds
#   licence-spdx.txt      hi's licence and theirs, as SPDX writes it
#   licence-RUNTIME.txt   the text of RUNTIME's licence, for a package's
#                         tools to render as their format asks
# The Windows ZIP carries licence.txt as LICENSE.txt.  The .rpm of a static
# hi carries it among its %license files.  debian/bundled writes the .deb's
# copyright and Built-Using from bundled-runtimes.txt.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtimes.cmake)

# This finds the runtimes whose code hi holds, in the table's order.  For
# each it finds the Debian source packages it came from, "name version"
# each.
set(bundled_runtimes "")
if(EXISTS "${BUILD_DIR}/hi.map")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DMAP=${BUILD_DIR}/hi.map"
            "-DOUT=${BUILD_DIR}/bundled.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/bundled.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
if(EXISTS "${BUILD_DIR}/bundled.txt")
    file(STRINGS "${BUILD_DIR}/bundled.txt" bundled)
else()
    set(bundled "")
    message(NOTICE "hi: ${BUILD_DIR}/bundled.txt was not made: the licence "
                   "file names no code of the C library or compiler runtime")
endif()
foreach(line IN LISTS bundled)
    string(REGEX MATCH "^[^ ]+ [^ ]+ ([^ ]+) ([^ ]+)" _ "${line}")
    hi_runtime_of("${CMAKE_MATCH_1}" runtime)
    if(runtime STREQUAL "")
        message(FATAL_ERROR "hi: no licence known for ${CMAKE_MATCH_1} "
                            "(cmake/runtimes.cmake)")
    endif()
    list(APPEND sources_${runtime} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()
# terms holds hi's licence and theirs, each licence once.
set(terms MIT)
foreach(runtime IN LISTS hi_runtimes)
    if(sources_${runtime})
        list(REMOVE_DUPLICATES sources_${runtime})
        list(JOIN sources_${runtime} ", " sources_${runtime})
        list(APPEND bundled_runtimes ${runtime})
        string(REPLACE " AND " ";" more "${hi_runtime_${runtime}_spdx}")
        list(APPEND terms ${more})
    endif()
endforeach()
list(REMOVE_DUPLICATES terms)
list(JOIN terms " AND " spdx)

# This reads hi's own licence.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../LICENSES/MIT.txt" licence)

# The notice is hi's licence, followed by the notice and licence of each
# runtime whose code hi holds.
set(notice "${licence}")
if(bundled_runtimes)
    string(APPEND notice "
----------------------------------------------------------------------

Besides its own code, hi holds code of these, under their own licences.
")
endif()
set(texts "")
foreach(runtime IN LISTS bundled_runtimes)
    string(APPEND notice "
${hi_runtime_${runtime}_what} (Debian's ${sources_${runtime}})
Copyright ${hi_runtime_${runtime}_copyright}
Licence: ${hi_runtime_${runtime}_spdx}")
    if(hi_runtime_${runtime}_text STREQUAL "")
        string(APPEND notice ", as above.\n")
    else()
        string(APPEND notice "\n\n${hi_runtime_${runtime}_text}")
    endif()
    # A licence whose copy must go with the program comes after the rest.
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

# This writes the same as data for a package's own tools to render.  It
# writes a line for each runtime whose code hi holds.  The line's fields
# are separated by tabs:
#   its name in the table
#   its licence as SPDX writes it
#   yes where that licence asks for its source
#   its holders
#   what it is
#   its Debian source packages, "name version" each, separated by ", "
# The runtime's licence text, where it has one of its own, goes in
# licence-RUNTIME.txt.
set(rows "")
foreach(runtime IN LISTS bundled_runtimes)
    set(source no)
    if(hi_runtime_${runtime}_source)
        set(source yes)
    endif()
    string(APPEND rows "${runtime}\t${hi_runtime_${runtime}_spdx}\t${source}"
           "\t${hi_runtime_${runtime}_copyright}\t${hi_runtime_${runtime}_what}"
           "\t${sources_${runtime}}\n")
    file(REMOVE "${BUILD_DIR}/licence-${runtime}.txt")
    if(NOT hi_runtime_${runtime}_text STREQUAL "")
        file(WRITE "${BUILD_DIR}/licence-${runtime}.txt"
             "${hi_runtime_${runtime}_text}")
    endif()
endforeach()
file(WRITE "${BUILD_DIR}/bundled-runtimes.txt" "${rows}")
