# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the Windows ZIP of BUILD_DIR (the one package that cpack makes) and
# check it.  The checks cover its name, its checksum file, its entries and
# the hi.exe unpacked from it, run through LAUNCHER (a list, empty for
# none).  The ZIP is made twice, a second apart, and must come out byte for
# byte the same.  It is left in BUILD_DIR.  Its LICENSE.txt names the source
# package of each runtime whose code hi.exe holds.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)

get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
find_program(CPACK cpack HINTS "${cmake_bin}" NO_DEFAULT_PATH)
find_program(CPACK cpack)
if(NOT CPACK)
    message(FATAL_ERROR "hi: the package test needs cpack, which comes with "
                        "cmake (Debian: apt-get install cmake)")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} 1700000000)
endif()
include("${BUILD_DIR}/CPackConfig.cmake")
set(version "${CPACK_PACKAGE_VERSION}")
# The Debian packages whose code hi holds, as its link found them: each
# package must name its source package, and its licence.
set(bundled "")
if(EXISTS "${BUILD_DIR}/hi.map")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DMAP=${BUILD_DIR}/hi.map"
            "-DOUT=${BUILD_DIR}/bundled.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/bundled.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
if(EXISTS "${BUILD_DIR}/bundled.txt")
    file(STRINGS "${BUILD_DIR}/bundled.txt" bundled)
endif()
set(pattern "hi-*.zip")

function(run)
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} failed (${status}):\n${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

# Make the package; fail unless it is the one file of its kind, with a
# checksum file that holds its SHA-256.
function(make_package result)
    file(GLOB old "${BUILD_DIR}/${pattern}" "${BUILD_DIR}/${pattern}.sha256")
    if(old)
        file(REMOVE ${old})
    endif()
    installing("${BUILD_DIR}" ${CMAKE_COMMAND} -E chdir "${BUILD_DIR}"
               ${CMAKE_COMMAND} -E env "HOME=${home}" "${CPACK}" -G ZIP)
    file(GLOB packages "${BUILD_DIR}/${pattern}")
    list(LENGTH packages n)
    if(NOT status STREQUAL 0 OR NOT n EQUAL 1)
        message(FATAL_ERROR "cpack -G ZIP made ${n} packages "
                            "(${status}):\n${out}")
    endif()
    file(SHA256 "${packages}" sum)
    get_filename_component(name "${packages}" NAME)
    file(READ "${packages}.sha256" listed)
    if(NOT listed MATCHES "^${sum}  ${name}\n?$")
        message(FATAL_ERROR "${name}.sha256 does not hold ${sum}: ${listed}")
    endif()
    set(${result} "${packages}" PARENT_SCOPE)
endfunction()


# cpack runs with a HOME of this test's, made anew each run.
set(home "${BUILD_DIR}/package-check-ZIP-home")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}")
make_package(package)
get_filename_component(name "${package}" NAME)
set(work "${BUILD_DIR}/package-check-ZIP")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/root")

# Made again a second later, the package must come out byte for byte the
# same: SOURCE_DATE_EPOCH, not the clock, stamps it.
file(COPY "${package}" DESTINATION "${work}")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
make_package(again)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                        "${work}/${name}" "${again}"
    RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "${name} differs from one run of cpack to the next")
endif()

set(zip_name "hi-${version}-win64.zip")
if(NOT name STREQUAL zip_name)
    message(FATAL_ERROR "${name} is not named ${zip_name}")
endif()
run(${CMAKE_COMMAND} -E chdir "${work}/root" ${CMAKE_COMMAND} -E tar xf
    "${package}")
set(top "hi-${version}-win64")
set(expected ${top}/hi.exe ${top}/README.md ${top}/LICENSE.txt)
list(SORT expected)
file(GLOB_RECURSE unpacked RELATIVE "${work}/root" "${work}/root/*")
list(SORT unpacked)
if(NOT unpacked STREQUAL expected)
    message(FATAL_ERROR "${name} holds ${unpacked}, not ${expected}")
endif()
set(program "${work}/root/${top}/hi.exe")

# Rewritten by strip-nondeterminism, the ZIP lists its entries in name
# order.  Each is stamped with SOURCE_DATE_EPOCH, 644 or 755, and owned by
# uid and gid 0, as zipinfo shows them (in UTC).
find_program(ZIPINFO zipinfo)
if(NOT CPACK_POST_BUILD_SCRIPTS)
    message(STATUS "${name} is as CPack made it: no strip-nondeterminism")
elseif(NOT ZIPINFO)
    message(STATUS "zipinfo is not installed; ${name}'s entries go "
                   "unchecked")
else()
    set(ENV{TZ} UTC)
    string(TIMESTAMP stamp "%Y%m%d.%H%M%S" UTC)
    run("${ZIPINFO}" -T "${package}")
    string(REGEX MATCHALL "[^\n]+ ${top}/[^\n]+" entries "${out}")
    set(expected
        "-rw-r--r-- .* ${stamp} ${top}/LICENSE[.]txt"
        "-rw-r--r-- .* ${stamp} ${top}/README[.]md"
        "-rwxr-xr-x .* ${stamp} ${top}/hi[.]exe")
    foreach(entry want IN ZIP_LISTS entries expected)
        if(NOT entry MATCHES "^${want}$")
            message(FATAL_ERROR "${name}: \"${entry}\" is not "
                                "\"${want}\":\n${out}")
        endif()
    endforeach()
    run("${ZIPINFO}" -v "${package}")
    string(REGEX MATCHALL "UID/GID[^\n]*\n *[^\n]*" owners "${out}")
    foreach(owner IN LISTS owners)
        if(NOT owner MATCHES "\n +01 04 00 00 00 00 04 00 00 00 00[.]$")
            message(FATAL_ERROR "${name} names an owner: ${owner}")
        endif()
    endforeach()
endif()
# The licence file names each source package whose code hi holds.
set(licence_file "${work}/root/${top}/LICENSE.txt")
file(READ "${licence_file}" text)
foreach(line IN LISTS bundled)
    string(REGEX MATCH "^[^ ]+ [^ ]+ ([^ ]+) ([^ ]+)" _ "${line}")
    string(FIND "${text}" "Debian's ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${licence_file} does not name "
                            "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, whose code "
                            "hi holds:\n${text}")
    endif()
endforeach()
expect_hi("${program}")
file(REMOVE_RECURSE "${home}")
message(STATUS "${name}: checked")
