# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_machine(COLUMN VALUE PREFIX): find the line of cmake/machines.txt
# whose COLUMN (machine, triple, qemu, musl, rpm or elf) is VALUE, and set
# PREFIX_machine, PREFIX_triple and so on to its fields in the caller; all
# empty when no line matches.
set(hi_machines_table "${CMAKE_CURRENT_LIST_DIR}/machines.txt")
function(hi_machine column value prefix)
    set(columns machine triple qemu musl rpm elf)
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
