# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This finds the Debian packages that own files, as dpkg says.  It makes
# one search for them all, since dpkg reads its whole database for each
# search, however few the paths.  When this file is included,
# hi_debian_owners(PATHS) sets owner_of_<path> for each path of the list
# PATHS that a package owns.  Without dpkg it sets none.  As a script, it
# writes OUT, a line "path<TAB>package" for each path of the file FILE
# that a package owns:
#   cmake -DFILE=paths.txt -DOUT=owners.txt -P cmake/owners.cmake
# A package may list a file without /usr, as Debian's merged /usr has it.
# Both names are looked for.
cmake_minimum_required(VERSION 3.25)

macro(hi_debian_owners paths)
    find_program(DPKG_QUERY dpkg-query)
    set(_names "")
    foreach(_path IN ITEMS ${paths})
        string(REGEX REPLACE "^/usr/" "/" _unmerged "${_path}")
        list(APPEND _names "${_path}" "${_unmerged}")
    endforeach()
    list(REMOVE_DUPLICATES _names)
    set(_found "")
    if(_names AND DPKG_QUERY)
        # dpkg-query fails for each name that no package lists, as the
        # unmerged ones mostly are.  What it found is in its output.
        execute_process(COMMAND "${DPKG_QUERY}" -S ${_names}
            OUTPUT_VARIABLE _found ERROR_QUIET)
    endif()
    string(REPLACE "\n" ";" _found "${_found}")
    # Each line is "package: path".  For the copies of a Multi-Arch package
    # it is "package:arch, package:arch: path", and the first is taken.  A
    # diversion's line ("diversion by ...") is no owner's.
    set(_listed "")
    foreach(_line IN LISTS _found)
        if(_line MATCHES "^([^ ,]+)(, [^ ,]+)*: (/.*)$")
            set("_listed_${CMAKE_MATCH_3}" "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    foreach(_path IN ITEMS ${paths})
        string(REGEX REPLACE "^/usr/" "/" _unmerged "${_path}")
        foreach(_name IN ITEMS "${_path}" "${_unmerged}")
            if(DEFINED "_listed_${_name}")
                set("owner_of_${_path}" "${_listed_${_name}}")
                break()
            endif()
        endforeach()
    endforeach()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    find_program(DPKG_QUERY dpkg-query)
    if(NOT DPKG_QUERY)
        message(FATAL_ERROR "hi: dpkg-query, which names the Debian "
                            "packages that own files, was not found "
                            "(Debian: it is dpkg's)")
    endif()
    file(STRINGS "${FILE}" paths)
    hi_debian_owners("${paths}")
    set(lines "")
    foreach(path IN LISTS paths)
        if(DEFINED "owner_of_${path}")
            string(APPEND lines "${path}\t${owner_of_${path}}\n")
        endif()
    endforeach()
    file(WRITE "${OUT}" "${lines}")
endif()
