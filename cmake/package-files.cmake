# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run by cpack once it has installed what it packages: make the install,
# which is any system's, into what the package carries.  An .rpm carries
# the manual page compressed, as its system does, from the build,
# CPACK_HI_BINARY_DIR, where cmake/docs.cmake made it.
#
# Each package names the code of others that its hi holds, as
# cmake/carried.cmake finds it in the link map, and their licences: the
# .rpm in its License tag and licence file; the ZIP in its licence file.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(made "${CPACK_HI_BINARY_DIR}")
set(program bin/hi)
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(program hi.exe)
endif()
if(NOT EXISTS "${root}/${program}")
    message(FATAL_ERROR "hi: no ${program} in ${root}")
endif()

# add(FILE DIR [NAME]): FILE of the build into the package's DIR, as NAME,
# rw-r--r-- in a directory rwxr-xr-x, whatever the builder's umask.
function(add file dir)
    get_filename_component(name "${file}" NAME)
    if(ARGC GREATER 2)
        set(name "${ARGV2}")
    endif()
    # Each directory that it makes, from the top down.
    set(path "${root}")
    string(REPLACE "/" ";" parts "${dir}")
    foreach(part IN LISTS parts)
        string(APPEND path "/${part}")
        if(NOT IS_DIRECTORY "${path}")
            file(MAKE_DIRECTORY "${path}")
            file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE
                 OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
        endif()
    endforeach()
    configure_file("${made}/${file}" "${root}/${dir}/${name}" COPYONLY)
    file(CHMOD "${root}/${dir}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE
         GROUP_READ WORLD_READ)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/runtimes.cmake)

# The runtimes whose code hi holds, in the table's order, and for each the
# Debian source packages it came from, "name version" each.
set(held "")
if(EXISTS "${made}/hi.map")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DMAP=${made}/hi.map"
            "-DOUT=${made}/carried.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/carried.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
if(EXISTS "${made}/carried.txt")
    file(STRINGS "${made}/carried.txt" carried)
else()
    set(carried "")
    message(NOTICE "hi: ${made}/carried.txt was not made: the package "
                   "names no code of the C library or compiler runtime")
endif()
foreach(line IN LISTS carried)
    string(REGEX MATCH "^[^ ]+ [^ ]+ ([^ ]+) ([^ ]+)" _ "${line}")
    hi_runtime_of("${CMAKE_MATCH_1}" runtime)
    if(runtime STREQUAL "")
        message(FATAL_ERROR "hi: no licence known for ${CMAKE_MATCH_1} "
                            "(cmake/runtimes.cmake)")
    endif()
    list(APPEND sources_${runtime} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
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
file(READ "${CPACK_HI_SOURCE_DIR}/LICENSES/MIT.txt" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")

# An .rpm carries the manual page compressed; the ZIP has none.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
    file(REMOVE "${root}/share/man/man1/hi.1")
    add(hi.1.gz share/man/man1)
endif()

# The .rpm and the ZIP carry hi's licence, followed by the notice and
# licence of each runtime whose code hi holds.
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
file(WRITE "${made}/licence.txt" "${notice}")
if(CPACK_GENERATOR STREQUAL "ZIP")
    add(licence.txt . LICENSE.txt)
else()
    add(licence.txt share/doc/hi LICENSE)
    set(CPACK_RPM_PACKAGE_LICENSE "${spdx}")
endif()
