# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Start (ACTION=start) or end (ACTION=stop) the Wine session that the cases
# run in, in the prefix WINEPREFIX.  WINE is Wine's loader; its server is
# the wineserver beside it, else the one in PATH.
#
# The first start of a program in a session also starts Windows's own
# processes.  They keep the standard output and error they were given until
# the session ends, so a case that started them would wait seconds for the
# end of its output.  The session therefore starts here, with a server that
# stays up and a first run of PROGRAM, all writing to files, and the cases
# join it.  That run must write EXPECTED_OUTPUT.
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} -all)
get_filename_component(log "${WINEPREFIX}/../wine-start.log" ABSOLUTE)

set(ENV{WINELOADER} "${WINE}")
get_filename_component(wine_dir "${WINE}" DIRECTORY)
set(wineserver wineserver)
if(EXISTS "${wine_dir}/wineserver")
    set(wineserver "${wine_dir}/wineserver")
endif()

# Ends a session in this prefix, if one is running.
execute_process(COMMAND ${wineserver} -k INPUT_FILE /dev/null
    OUTPUT_QUIET ERROR_QUIET)
if(ACTION STREQUAL "stop")
    return()
endif()

file(MAKE_DIRECTORY "${WINEPREFIX}") # wineserver starts in it
# The server stays up with whatever it was given: files, not pipes that
# this command would wait on.
execute_process(COMMAND ${wineserver} -p300 INPUT_FILE /dev/null
    OUTPUT_FILE /dev/null ERROR_FILE "${log}" RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    file(READ "${log}" err)
    message(FATAL_ERROR "Wine cannot start: ${wineserver} -p300: ${status}"
                        "\n${err}")
endif()
execute_process(COMMAND ${WINE} "${PROGRAM}" INPUT_FILE /dev/null
    OUTPUT_FILE "${log}.out" ERROR_FILE "${log}" RESULT_VARIABLE status)
file(READ "${log}.out" out)
if(NOT status STREQUAL 0 OR NOT out STREQUAL "${EXPECTED_OUTPUT}")
    file(READ "${log}" err)
    string(REPLACE ";" " " command "${WINE} ${PROGRAM}")
    message(FATAL_ERROR "Wine cannot start: ${command}: status ${status}, "
                        "output \"${out}\"\n${err}")
endif()
