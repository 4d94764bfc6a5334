# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Helpers of the install and package checks.
#
# expect_hi(program): run program, through LAUNCHER if that is set, and
# fail unless it writes exactly EXPECTED_OUTPUT (tests/CMakeLists.txt's
# "HI") to standard output, nothing to standard error, and exits 0.
function(expect_hi program)
    execute_process(COMMAND ${LAUNCHER} ${program}
        INPUT_FILE /dev/null
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT DEFINED EXPECTED_OUTPUT)
        message(FATAL_ERROR "expect_hi: EXPECTED_OUTPUT is not set")
    endif()
    if(NOT out STREQUAL "${EXPECTED_OUTPUT}" OR NOT err STREQUAL ""
       OR NOT status STREQUAL 0)
        message(FATAL_ERROR "${program}: expected \"${EXPECTED_OUTPUT}\", "
                "no diagnostic and "
                "status 0; got \"${out}\", \"${err}\" and status ${status}")
    endif()
endfunction()

# expect_only_needed(WHAT TAKEN NEEDED): fail unless every item of the list
# TAKEN (what PROGRAM imports or takes) is in the list NEEDED, and name
# those that are not.  WHAT says what the program does with them.
function(expect_only_needed what taken needed)
    set(unneeded "")
    foreach(item IN LISTS taken)
        if(NOT item IN_LIST needed)
            list(APPEND unneeded "${item}")
        endif()
    endforeach()
    if(unneeded)
        list(JOIN unneeded ", " unneeded)
        message(FATAL_ERROR "${PROGRAM} ${what} what it does not need: "
                            "${unneeded}")
    endif()
endfunction()

# What an install of a Linux build holds, under its prefix.
set(hi_installed_files bin/hi share/man/man1/hi.1 share/doc/hi/README.md
    share/doc/hi/CHANGELOG.md share/doc/hi/LICENSE)

# expect_files(dir file...): fail unless dir holds these files and no
# other.
function(expect_files dir)
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${dir}"
         "${dir}/*")
    set(expected ${ARGN})
    list(SORT found)
    list(SORT expected)
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "${dir} holds:\n  ${found}\nnot:\n  ${expected}")
    endif()
endfunction()

# installing(BUILD_DIR COMMAND...): run COMMAND, which installs BUILD_DIR
# somewhere (cmake --install, cpack).  Keep the build's own list of what it
# installed, install_manifest.txt, as it was: a user removes an install by
# that list.
function(installing build_dir)
    set(manifest "${build_dir}/install_manifest.txt")
    set(kept "")
    if(EXISTS "${manifest}")
        file(READ "${manifest}" kept)
    endif()
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    if(kept STREQUAL "")
        file(REMOVE "${manifest}")
    else()
        file(WRITE "${manifest}" "${kept}")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(status "${status}" PARENT_SCOPE)
endfunction()
