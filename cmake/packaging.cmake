# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

set(HI_MAINTAINER
    "hi maintainers <maintainers@users.noreply.c-seed-ba9af085.example>")

# Directories made by an install or a package are rwxr-xr-x, whatever the
# builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
    ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# cpack makes the .rpm of a Linux build and the ZIP of a Windows one, each
# with a SHA-256 checksum file beside it; the .deb is dpkg-buildpackage's,
# from packaging/debian.  SOURCE_DATE_EPOCH, when set, stamps everything
# in them.
set(CPACK_PACKAGE_NAME hi)
set(CPACK_PACKAGE_VENDOR "the hi authors")
set(CPACK_PACKAGE_CONTACT "${HI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write HI to standard output")
set(CPACK_PACKAGE_DESCRIPTION "\
hi writes the two bytes HI to standard output, with no line end, and exits 0.
It reads no input and takes no options; when the output cannot be written,
it says so on standard error and exits 1.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSES/MIT.txt)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The source tarball of a release is git archive's; a source package made
# by cpack at least leaves out the builds, the release and git's own files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/dist/")
# What each package carries beside the install: cmake/package-files.cmake.
set(CPACK_HI_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_HI_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
set(CPACK_HI_LINK "${hi_link}")
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-files.cmake)
# hi.exe is linked without symbols; MinGW-w64's strip would stamp it.
# A .deb or .rpm whose hi kept its symbols is not made at all.
if(NOT WIN32)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_HI_READELF "${CMAKE_READELF}")
    set(CPACK_HI_STRIP "${CMAKE_STRIP}")
    list(APPEND CPACK_PRE_BUILD_SCRIPTS
         ${CMAKE_CURRENT_SOURCE_DIR}/cmake/stripped.cmake)
endif()

set(CPACK_RPM_PACKAGE_LICENSE MIT)
# RPM summaries start with a capital, Debian's synopses do not.
set(CPACK_RPM_PACKAGE_SUMMARY "Write HI to standard output")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The same package from the same sources: SOURCE_DATE_EPOCH, when set, is
# the build time and the latest file time, and the build host is no name.
# rpmbuild strips what it packages once more, with the machine's own
# binutils, not this machine's.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${HI_MAINTAINER}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define __strip ${CMAKE_STRIP}
%define __objdump ${CMAKE_OBJDUMP}")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.rpm)
# Directories that the system owns, not hi.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1)

# The packages are for the machine that hi is built for.  dpkg-architecture
# names it from the compiler's target, musl's taken as glibc's; RPM's name
# for it is in the table of machines.
if(NOT WIN32)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
        OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE musl gnu triple "${triple}")
    find_program(DPKG_ARCHITECTURE dpkg-architecture)
    set(deb_arch "")
    if(DPKG_ARCHITECTURE AND triple)
        execute_process(COMMAND ${DPKG_ARCHITECTURE} -t${triple}
                                -qDEB_HOST_ARCH
            OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
    include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
    hi_machine(machine "${deb_arch}" package)
    if(package_rpm)
        set(hi_machine_deb ${deb_arch})
        set(CPACK_RPM_PACKAGE_ARCHITECTURE ${package_rpm})
    elseif(CMAKE_CROSSCOMPILING)
        message(NOTICE "hi: the packages' machine is unknown (no "
                       "dpkg-architecture, or a machine not in "
                       "cmake/machines.txt): cpack would label them for "
                       "this one")
    endif()
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
    # The ZIP's entries are owned by uid and gid 0, where CPack can say so
    # (CMake 4.3 and later): the packager's own are no part of the package.
    set(CPACK_ARCHIVE_UID 0)
    set(CPACK_ARCHIVE_GID 0)
    # The ZIP is rewritten by strip-nondeterminism before its checksum is
    # taken: its entries in name order, each stamped with SOURCE_DATE_EPOCH
    # (else the time of packing), 644 or 755, and with uid and gid 0.
    # CPack's ZIP records the packager's uid and gid, the order in which
    # the directory lists the files, and local time in its DOS times.
    find_program(STRIP_NONDETERMINISM strip-nondeterminism)
    if(STRIP_NONDETERMINISM)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/normalise-zip.cmake)
        file(WRITE ${script} "\
string(TIMESTAMP when %s UTC)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND \"${STRIP_NONDETERMINISM}\" --type zip
                            --timestamp \${when} \${package}
        RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        message(FATAL_ERROR \"strip-nondeterminism \${package}: \${status}\")
    endif()
endforeach()
")
        set(CPACK_POST_BUILD_SCRIPTS ${script})
    else()
        message(NOTICE "hi: the ZIP will hold the packager's uid, gid and "
                       "file order: strip-nondeterminism was not found "
                       "(Debian: apt-get install strip-nondeterminism)")
    endif()
else()
    set(CPACK_GENERATOR RPM)
endif()
include(CPack)

