# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Directories made by an install are rwxr-xr-x, whatever the builder's
# umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

if(WIN32)
    # cpack makes the ZIP of a Windows build, with a SHA-256 checksum file
    # beside it.  dpkg-buildpackage makes a Linux build's .deb, from
    # packaging/debian, and rpmbuild its .rpm, from packaging/hi.spec.
    # SOURCE_DATE_EPOCH, when set, stamps everything in the ZIP.
    set(CPACK_PACKAGE_NAME hi)
    set(CPACK_PACKAGE_VENDOR "the hi authors")
    set(CPACK_PACKAGE_CHECKSUM SHA256)
    # cmake/package-files.cmake adds what the ZIP carries beside the
    # install.
    set(CPACK_HI_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(CPACK_PRE_BUILD_SCRIPTS
        ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-files.cmake)
    # hi.exe is linked without symbols.  MinGW-w64's strip would stamp it.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
    # strip-nondeterminism rewrites the ZIP before its checksum is taken.
    # It puts the entries in name order, each stamped with
    # SOURCE_DATE_EPOCH, else with the time of packing.  Each entry gets
    # 644 or 755, and uid and gid 0.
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
    include(CPack)
endif()

