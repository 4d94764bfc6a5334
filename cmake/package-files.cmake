# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run by cpack once it has installed what it packages: make the install,
# which is any system's, into what the package carries.  Both carry the
# manual page compressed, as their systems do; a .deb carries Debian's
# copyright and changelog in place of the licence and CHANGELOG.md, and a
# static hi's lintian overrides.  The files come from the build,
# CPACK_HI_BINARY_DIR, where cmake/docs.cmake made them.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(made "${CPACK_HI_BINARY_DIR}")
if(NOT EXISTS "${root}/bin/hi")
    message(FATAL_ERROR "hi: no bin/hi in ${root}")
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

file(REMOVE "${root}/share/man/man1/hi.1")
add(hi.1.gz share/man/man1)

if(CPACK_GENERATOR STREQUAL "DEB")
    file(REMOVE "${root}/share/doc/hi/LICENSE"
                "${root}/share/doc/hi/CHANGELOG.md")
    add(copyright share/doc/hi)
    add(changelog.gz share/doc/hi)
    if(EXISTS "${made}/lintian-overrides")
        add(lintian-overrides share/lintian/overrides hi)
    endif()
endif()
