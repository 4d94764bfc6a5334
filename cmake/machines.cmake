# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_machine(COLUMN VALUE PREFIX): find the line of cmake/machines.txt
# whose COLUMN (machine, triple, qemu, musl, rpm, elf or oci) is VALUE, and set
# PREFIX_machine, PREFIX_triple and so on to its fields in the caller; all
# empty when no line matches.
set(hi_machines_table "${CMAKE_CURRENT_LIST_DIR}/machines.txt")
function(hi_machine column value prefix)
    set(columns machine triple qemu musl rpm elf oci)
    list(FIND columns ${column} index)
    if(index LESS 0)
        message(FATAL_ERROR "hi_machine: no column ${column}")
    endif()
    foreach(name IN LISTS columns)
        set(${prefix}_${name} "" PARENT_SCOPE)
    endforeach()
    file(STRINGS "${hi_machines_table}" lines
         REGEX "^[a-z]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
        list(GET fields ${index} field)
        if(field STREQUAL value)
            foreach(name IN LISTS columns)
                list(POP_FRONT fields field)
                set(${prefix}_${name} "${field}" PARENT_SCOPE)
            endforeach()
            return()
        endif()
    endforeach()
endfunction()

# hi_elf_key(HEADERS VAR): VAR is the key of the table's elf column for
# the program whose `readelf -h` output is HEADERS: the last word of its
# machine, its class, its byte order, and for 32-bit ARM its float ABI.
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
