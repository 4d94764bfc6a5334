# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# This script measures what a run of PROGRAM costs in user-space
# instructions, as VALGRIND's callgrind counts them.  The count is the same
# for the same program and arguments, whatever else the machine is doing, as
# a time is not.
#   cmake -DVALGRIND=valgrind -DPROGRAM=hi -DEXPECTED_OUTPUT=HI \
#         -P tests/install/cost.cmake
# A run stays within the budget below, and an argument list near the
# system's limit costs no more than a pass over its bytes would.  A
# sanitized program's runtime is not held to it: the test says so, and
# CTest counts it skipped.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED EXPECTED_OUTPUT)
    message(FATAL_ERROR "cost.cmake needs EXPECTED_OUTPUT, what hi writes")
endif()

# The budget: hi linked dynamically with glibc, the dearest build, spends
# nearly all of its instructions in the dynamic loader's and the C
# library's start-up.  The budget leaves it room several times over, for
# any C library and machine, and none for a loop of hi's own.
set(budget 1000000)
# What each byte of the arguments may add: a pass over the list.
set(per_byte 4)

file(STRINGS "${PROGRAM}" sanitized LIMIT_COUNT 1
     REGEX "__asan_init|__ubsan_handle")
if(sanitized)
    message(STATUS "${PROGRAM} is built with a sanitizer, whose runtime "
                   "is not held to hi's budget")
    return()
endif()

# instructions(VAR ARG...): VAR is what a run with the arguments ARG costs.
function(instructions var)
    execute_process(COMMAND "${VALGRIND}" --tool=callgrind
            --callgrind-out-file=/dev/null "${PROGRAM}" ${ARGN}
        INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
        RESULT_VARIABLE status)
    if(NOT status STREQUAL 0 OR NOT out STREQUAL "${EXPECTED_OUTPUT}"
       OR NOT err MATCHES "Collected : ([0-9]+)")
        message(FATAL_ERROR "valgrind ${PROGRAM} failed (${status}): "
                            "\"${out}\"\n${err}")
    endif()
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

instructions(bare)
if(bare GREATER budget)
    message(FATAL_ERROR "${PROGRAM} takes ${bare} instructions, over the "
                        "budget of ${budget}")
endif()

# Arguments of 4 KiB each, a quarter of what this system lets a program be
# given (valgrind is given them too, with its own words).
execute_process(COMMAND getconf ARG_MAX OUTPUT_VARIABLE arg_max
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT arg_max MATCHES "^[0-9]+$")
    set(arg_max 131072)
endif()
string(REPEAT "a" 4095 word)
math(EXPR count "${arg_max} / 4 / 4096")
set(words "")
foreach(i RANGE 1 ${count})
    list(APPEND words "${word}")
endforeach()
math(EXPR bytes "${count} * 4096")
instructions(loaded ${words})
math(EXPR allowed "${bare} + ${per_byte} * ${bytes}")
if(loaded GREATER allowed)
    message(FATAL_ERROR "${PROGRAM} takes ${loaded} instructions with "
                        "${bytes} bytes of arguments and ${bare} with none: "
                        "more than ${per_byte} a byte")
endif()
message(STATUS "${PROGRAM}: ${bare} instructions, ${loaded} with ${bytes} "
               "bytes of arguments; the budget is ${budget}, and "
               "${per_byte} a byte of the arguments")
