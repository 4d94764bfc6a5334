# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Run by cpack once it has installed what it packages: stop the package
# if the hi in it still has its symbol table.  A strip that cannot read
# the machine's files, or none at all, would otherwise ship the symbols.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/hi")
if(NOT programs)
    message(FATAL_ERROR "hi: no bin/hi in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_HI_READELF}" -SW "${program}"
        OUTPUT_VARIABLE sections ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        message(FATAL_ERROR "hi: ${CPACK_HI_READELF} -S ${program} failed "
                            "(${status}): ${err}")
    endif()
    if(sections MATCHES "\\] \\.(symtab|debug_info) ")
        message(FATAL_ERROR "hi: ${program} is not stripped; its strip "
                            "was ${CPACK_HI_STRIP}")
    endif()
endforeach()
