# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_machine(COLUMN VALUE PREFIX) finds the machine of cmake/machines.txt
# whose COLUMN is VALUE.  It sets PREFIX_machine, PREFIX_triple and so on
# to its fields in the caller.  There is a variable for each column that
# tools/machines.sh --columns names.  All are empty when no machine
# matches.
set(hi_machines_reader "${CMAKE_CURRENT_LIST_DIR}/../tools/machines.sh")
function(hi_machines_query var)
    execute_process(COMMAND bash "${hi_machines_reader}" ${ARGN}
        OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " query)
        message(FATAL_ERROR "hi: tools/machines.sh ${query} failed "
                            "(status ${status})")
    endif()
    string(REPLACE " " ";" out "${out}")
    set(${var} "${out}" PARENT_SCOPE)
endfunction()
function(hi_machine column value prefix)
    hi_machines_query(columns --columns)
    hi_machines_query(fields --where "${column}=${value}")
    foreach(name IN LISTS columns)
        list(POP_FRONT fields field)
        set(${prefix}_${name} "${field}" PARENT_SCOPE)
    endforeach()
endfunction()

# hi_elf_key(HEADERS VAR) sets VAR to the key of the table's elf column
# for the program whose `readelf -h` output is HEADERS.  The key is the
# last word of its machine, its class, its byte order, and for 32-bit ARM
# its float ABI.
function(hi_elf_key headers var)
    string(REGEX MATCH "Class: +ELF([0-9]+)" _ "${headers}")
    set(class "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Data: +[^,]*, ([a-z]+) endian" _ "${headers}")
    set(order "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Machine: +([^\n]*[^ \n])" _ "${headers}")
    string(REGEX REPLACE ".* " "" machine "${CMAKE_MATCH_1}")
    set(float "")
    if(headers MATCHES "Flags:[^\n]*(hard|soft)-float ABI")
        set(float ",${CMAKE_MATCH_1}")
    endif()
    set(${var} "${machine},${class},${order}${float}" PARENT_SCOPE)
endfunction()

# hi_built_machine(VAR) sets VAR to the machine that hi is built for, by
# Debian's name.  hi's tests check its ELF header against it.
# dpkg-architecture names it from the compiler's target, with musl's taken
# as glibc's, and the table has it.  VAR is empty when it is not known.
function(hi_built_machine var)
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
    hi_machine(machine "${deb_arch}" table)
    set(${var} "${table_machine}" PARENT_SCOPE)
endfunction()
