# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run by cpack once it has installed what it packages: make the install,
# which is any system's, into what the package carries.  A .deb and an
# .rpm carry the manual page compressed, as their systems do; a .deb
# carries Debian's copyright and changelog in place of the licence and
# CHANGELOG.md, and a static hi's lintian overrides.  The files come from
# the build, CPACK_HI_BINARY_DIR, where cmake/docs.cmake made them.
#
# Each package names the code of others that its hi holds, as the build's
# carried.txt lists it, and their licences: the .deb in its copyright file
# and, for a static hi, its Static-Built-Using field; the .rpm in its
# License tag and licence file; the ZIP in its licence file.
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
set(built_using "")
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
    list(APPEND built_using "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
endforeach()
list(REMOVE_DUPLICATES built_using)
set(spdx MIT)
set(dep5 MIT)
foreach(runtime IN LISTS hi_runtimes)
    if(sources_${runtime})
        list(REMOVE_DUPLICATES sources_${runtime})
        list(JOIN sources_${runtime} ", " sources_${runtime})
        list(APPEND held ${runtime})
        if(NOT hi_runtime_${runtime}_spdx STREQUAL "MIT")
            string(APPEND spdx " AND ${hi_runtime_${runtime}_spdx}")
            string(APPEND dep5 " and ${hi_runtime_${runtime}_dep5}")
        endif()
    endif()
endforeach()

# hi's own licence, and its holder.
file(READ "${CPACK_HI_SOURCE_DIR}/LICENSES/MIT.txt" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")

# A .deb and an .rpm carry the manual page compressed; the ZIP has none.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
    file(REMOVE "${root}/share/man/man1/hi.1")
    add(hi.1.gz share/man/man1)
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
    # Debian's machine-readable copyright file: hi's licence, and the
    # licence of each runtime whose code hi holds.
    string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" text "${licence}")
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: hi

Files: *
Copyright: ${holder}
License: MIT
")
    if(held)
        set(holders "")
        set(comment "")
        set(listed "${holder}")
        foreach(runtime IN LISTS held)
            list(FIND listed "${hi_runtime_${runtime}_copyright}" at)
            if(at EQUAL -1)
                list(APPEND listed "${hi_runtime_${runtime}_copyright}")
                string(APPEND holders "\n           ${hi_runtime_${runtime}_copyright}")
            endif()
            string(APPEND comment "\n ${hi_runtime_${runtime}_what}: Debian's ${sources_${runtime}}.")
        endforeach()
        string(APPEND copyright "
Files: usr/bin/hi
Copyright: ${holder}${holders}
License: ${dep5}
Comment: Besides its own code, hi holds code of these:${comment}
")
    endif()
    string(APPEND copyright "
License: MIT
 ${text}
")
    foreach(runtime IN LISTS held)
        if(NOT hi_runtime_${runtime}_text STREQUAL "")
            string(APPEND copyright "
License: ${hi_runtime_${runtime}_dep5}
${hi_runtime_${runtime}_text}
")
        endif()
    endforeach()
    file(REMOVE "${root}/share/doc/hi/LICENSE"
                "${root}/share/doc/hi/CHANGELOG.md")
    file(WRITE "${made}/copyright" "${copyright}")
    add(copyright share/doc/hi)
    add(changelog.gz share/doc/hi)
    if(EXISTS "${made}/lintian-overrides")
        add(lintian-overrides share/lintian/overrides hi)
    endif()
    # CPack has no variable for Static-Built-Using, but writes the Source
    # field as it is given: the field follows it, on a line of its own.
    if(built_using AND NOT CPACK_HI_LINK STREQUAL "dynamic")
        list(JOIN built_using ", " built_using)
        set(CPACK_DEBIAN_PACKAGE_SOURCE
            "hi\nStatic-Built-Using: ${built_using}")
    endif()
else()
    # An .rpm and the ZIP carry hi's licence, followed by the notice and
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
endif()
