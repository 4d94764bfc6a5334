# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the GENERATOR package (RPM or ZIP) of BUILD_DIR and check it: its
# name, its checksum file, its fields and files, what rpmlint says of it
# where it is installed, and the hi unpacked from it,
# run through LAUNCHER (a list, empty for none).  The package is made
# twice, a second apart, and must come out byte for byte the same.  The
# package is left in BUILD_DIR.  STATIC says whether hi is linked
# statically, and so depends on nothing.  READELF is binutils' readelf;
# RPM2CPIO and CPIO unpack the .rpm; RPMLINT, where not NOTFOUND, lints
# it.  Each not given is looked for in PATH.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install-checks.cmake)

get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
find_program(CPACK cpack HINTS "${cmake_bin}" NO_DEFAULT_PATH)
find_program(CPACK cpack)
if(NOT CPACK)
    message(FATAL_ERROR "cpack is needed")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} 1700000000)
endif()
include("${BUILD_DIR}/CPackConfig.cmake")
set(version "${CPACK_PACKAGE_VERSION}")
# The Debian packages whose code hi holds, as its link found them: each
# package must name its source package, and its licence.
set(carried "")
if(EXISTS "${BUILD_DIR}/hi.map")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DMAP=${BUILD_DIR}/hi.map"
            "-DOUT=${BUILD_DIR}/carried.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/carried.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
if(EXISTS "${BUILD_DIR}/carried.txt")
    file(STRINGS "${BUILD_DIR}/carried.txt" carried)
endif()
set(pattern_RPM "hi-*.rpm")
set(pattern_ZIP "hi-*.zip")
set(pattern "${pattern_${GENERATOR}}")
if(NOT pattern)
    message(FATAL_ERROR "GENERATOR is RPM or ZIP, not \"${GENERATOR}\"")
endif()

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
               ${CMAKE_COMMAND} -E env "HOME=${home}" "${CPACK}" -G ${GENERATOR})
    file(GLOB packages "${BUILD_DIR}/${pattern}")
    list(LENGTH packages n)
    if(NOT status STREQUAL 0 OR NOT n EQUAL 1)
        message(FATAL_ERROR "cpack -G ${GENERATOR} made ${n} packages "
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

# Fail unless the package's fields TEXT match VALUE.
function(expect_field value text)
    if(NOT text MATCHES "${value}")
        message(FATAL_ERROR "${name}: no field \"${value}\" in:\n${text}")
    endif()
endfunction()

# lint(NAME COMMAND...): fail on any error or warning of the linter NAME,
# which prints "E:" and "W:" lines.
function(lint linter)
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(out MATCHES "(^|\n)[^\n]*(E|W): " OR NOT status STREQUAL 0)
        message(FATAL_ERROR "${linter} finds fault with ${name} (${status}):\n"
                            "${out}${err}")
    endif()
    message(STATUS "${linter}: ${out}")
endfunction()

# rpmbuild and rpmlint keep files of their own in HOME: a directory of this
# test's, made anew each run.
set(home "${BUILD_DIR}/package-check-${GENERATOR}-home")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}")
make_package(package)
get_filename_component(name "${package}" NAME)
set(work "${BUILD_DIR}/package-check-${GENERATOR}")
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

if(GENERATOR STREQUAL "RPM")
    find_program(RPM rpm REQUIRED)
    foreach(tool RPM2CPIO CPIO)
        string(TOLOWER ${tool} program)
        if(NOT DEFINED ${tool})
            find_program(${tool} ${program} REQUIRED)
        elseif(NOT ${tool})
            message(FATAL_ERROR "${name} cannot be unpacked: no ${program}")
        endif()
    endforeach()
    run("${RPM}" --dbpath "${work}/rpmdb" -qp --queryformat
        "Name: %{NAME}\nVersion: %{VERSION}\nRelease: %{RELEASE}\nArch: %{ARCH}\nLicense: %{LICENSE}\nSummary: %{SUMMARY}\nDescription: %{DESCRIPTION}\n"
        "${package}")
    set(fields "${out}")
    expect_field("Name: hi\n" "${fields}")
    expect_field("Version: ${version}\n" "${fields}")
    set(licence "MIT")
    foreach(line IN LISTS carried)
        string(REGEX MATCH "^[^ ]+ [^ ]+ [^ ]+ [^ ]+ (.*)" _ "${line}")
        if(NOT CMAKE_MATCH_1 STREQUAL "MIT")
            string(APPEND licence " AND ${CMAKE_MATCH_1}")
        endif()
    endforeach()
    string(REGEX MATCH "License: ([^\n]*)" _ "${fields}")
    string(REPLACE " AND " ";" want "${licence}")
    string(REPLACE " AND " ";" got "${CMAKE_MATCH_1}")
    list(REMOVE_DUPLICATES want)
    list(SORT want)
    list(SORT got)
    if(NOT got STREQUAL want)
        message(FATAL_ERROR "${name}'s License is \"${CMAKE_MATCH_1}\", "
                            "not the licences of what it holds: ${licence}")
    endif()
    expect_field("Summary: Write HI to standard output\n" "${fields}")
    expect_field("Description: hi writes the two bytes HI" "${fields}")
    string(REGEX MATCH "Release: ([^\n]*)\nArch: ([^\n]*)" _ "${fields}")
    set(arch "${CMAKE_MATCH_2}")
    set(rpm_name "hi-${version}-${CMAKE_MATCH_1}.${arch}.rpm")
    if(NOT name STREQUAL rpm_name)
        message(FATAL_ERROR "${name} is not named ${rpm_name}")
    endif()
    # The package owns its own files, not the system's directories.
    run("${RPM}" --dbpath "${work}/rpmdb" -qlp "${package}")
    foreach(dir /usr /usr/bin /usr/share /usr/share/man /usr/share/man/man1
                /usr/share/doc)
        if(out MATCHES "(^|\n)${dir}\n")
            message(FATAL_ERROR "${name} owns ${dir}:\n${out}")
        endif()
    endforeach()
    if(out MATCHES "lintian")
        message(FATAL_ERROR "${name} holds Debian's lintian overrides:\n"
                            "${out}")
    endif()

    if(NOT DEFINED RPMLINT)
        find_program(RPMLINT rpmlint)
    endif()
    if(RPMLINT)
        # A package is signed by whoever publishes it, with a key that no
        # build should hold; a static build is static on purpose.  rpmlint
        # counts a filter that matches nothing as an error.
        set(filters "addFilter(\"no-signature\")\n")
        if(STATIC)
            string(APPEND filters "addFilter(\"statically-linked-binary\")\n")
        endif()
        file(WRITE "${work}/rpmlintrc" "${filters}")
        # Warnings are rpmlint's taste (an RPM world that bzips manual
        # pages, a list of licence names it lacks); errors are faults.
        execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${home}"
                                "${RPMLINT}" -r "${work}/rpmlintrc" "${package}"
            OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
        if(NOT out MATCHES " 0 errors," OR out MATCHES ": E: ")
            message(FATAL_ERROR "rpmlint finds errors in ${name}:\n${out}"
                                "${err}")
        endif()
        message(STATUS "rpmlint: ${out}")
    else()
        message(STATUS "rpmlint is not installed; ${name} goes unlinted")
    endif()
    execute_process(COMMAND "${RPM2CPIO}" "${package}"
        COMMAND "${CPIO}" -idm --quiet
        WORKING_DIRECTORY "${work}/root" RESULTS_VARIABLE status)
    if(NOT status STREQUAL "0;0")
        message(FATAL_ERROR "cannot unpack ${name}: ${status}")
    endif()

else() # ZIP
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
    # order, each stamped with SOURCE_DATE_EPOCH, 644 or 755, and owned by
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
endif()

if(NOT GENERATOR STREQUAL "ZIP")
    # An .rpm holds what its system carries, and nothing else.
    list(TRANSFORM hi_rpm_files PREPEND usr/ OUTPUT_VARIABLE files)
    # rpmbuild adds a link named by the program's build ID, as it does in
    # every package.
    if(GENERATOR STREQUAL "RPM")
        file(REMOVE_RECURSE "${work}/root/usr/lib/.build-id")
    endif()
    expect_files("${work}/root" ${files})
    set(program "${work}/root/usr/bin/hi")
    # The package is for the machine that its hi is for, as its ELF header
    # says, read by binutils' readelf, which reads any machine's: the
    # machine, the class and byte order, and for 32-bit ARM the float ABI.
    if(READELF)
        run("${READELF}" -h "${program}")
        # The table of machines names each by what readelf says of it.
        include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/machines.cmake)
        hi_elf_key("${out}" key)
        hi_machine(elf "${key}" elf)
        if(NOT elf_machine)
            message(FATAL_ERROR "hi in ${name} is for a machine that "
                                "cmake/machines.txt does not have: ${key}")
        endif()
        set(expected ${elf_rpm})
        if(NOT arch STREQUAL expected)
            message(FATAL_ERROR "${name} is for ${arch}, but its hi is for "
                                "${expected} (${key})")
        endif()
    else()
        message(STATUS "readelf is not installed: ${name} goes unchecked "
                       "against its hi's machine")
    endif()
endif()
# The licence file names each source package whose code hi holds.
if(GENERATOR STREQUAL "RPM")
    set(licence_file "${work}/root/usr/share/doc/hi/LICENSE")
else()
    set(licence_file "${work}/root/${top}/LICENSE.txt")
endif()
file(READ "${licence_file}" text)
foreach(line IN LISTS carried)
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
message(STATUS "${name}:\n${fields}")
