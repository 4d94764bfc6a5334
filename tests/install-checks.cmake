# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Helpers of the install and package checks.
#
# expect_hi(program): run program, through LAUNCHER if that is set, and
# fail unless it writes exactly "HI" to standard output, nothing to
# standard error, and exits 0.
function(expect_hi program)
    execute_process(COMMAND ${LAUNCHER} ${program}
        INPUT_FILE /dev/null
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT out STREQUAL "HI" OR NOT err STREQUAL "" OR NOT status STREQUAL 0)
        message(FATAL_ERROR "${program}: expected \"HI\", no diagnostic and "
                "status 0; got \"${out}\", \"${err}\" and status ${status}")
    endif()
endfunction()

# What an install of a Linux build holds, under its prefix.
set(hi_installed_files bin/hi share/man/man1/hi.1.gz share/doc/hi/copyright
    share/doc/hi/changelog.gz)

# expect_files(dir file...): fail unless each file exists under dir.
function(expect_files dir)
    foreach(file IN LISTS ARGN)
        if(NOT EXISTS "${dir}/${file}")
            message(FATAL_ERROR "${dir}: ${file} is missing")
        endif()
    endforeach()
endfunction()
