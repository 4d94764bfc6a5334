# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# cpack runs this once it has installed what the Windows ZIP holds.  The
# ZIP's LICENSE.txt is the licence file of cmake/licence.cmake.  That file
# names the code of others that hi.exe holds, with their licences, as the
# build's link map finds them.  The ZIP is the one package that cpack
# makes.  The .deb and the .rpm are dpkg-buildpackage's and rpmbuild's.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/hi.exe")
    message(FATAL_ERROR "hi: no hi.exe in ${root}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CPACK_HI_BINARY_DIR}"
        -P "${CMAKE_CURRENT_LIST_DIR}/licence.cmake"
    COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${root}/LICENSE.txt")
configure_file("${CPACK_HI_BINARY_DIR}/licence.txt" "${root}/LICENSE.txt"
               COPYONLY)
file(CHMOD "${root}/LICENSE.txt" PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ)
