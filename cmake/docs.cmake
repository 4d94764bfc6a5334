# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# Make the documents that are installed beside hi, in OUT_DIR, from the
# sources in SOURCE_DIR:
#   hi.1.gz       the manual page
#   changelog.rpm CHANGELOG.md in RPM's %changelog format
# MAINTAINER ("name <address>") signs the changelog entries, and
# SOURCE_DATE_EPOCH, when set, dates the newest.  gzip -9n
# records neither a name nor a time, so the output depends on the sources
# and SOURCE_DATE_EPOCH alone.
cmake_minimum_required(VERSION 3.25)

# Each document is written only when it changes, as the build makes them
# all every time: what is installed keeps its file time.
function(replace target made)
    configure_file("${made}" "${target}" COPYONLY)
    file(REMOVE "${made}")
endfunction()

function(gzip source target)
    execute_process(COMMAND gzip -9n -c "${source}"
        OUTPUT_FILE "${target}.new" RESULT_VARIABLE status)
    if(NOT status STREQUAL 0)
        message(FATAL_ERROR "gzip -9n ${source} failed: ${status}")
    endif()
    replace("${target}" "${target}.new")
endfunction()

function(write target text)
    file(WRITE "${target}.new" "${text}")
    replace("${target}" "${target}.new")
endfunction()

# The day of the week of a date, for the changelogs' dates.
function(weekday year month day result)
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR n "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + \
                  ${offset} + ${day}) % 7")
    set(names Sun Mon Tue Wed Thu Fri Sat)
    list(GET names ${n} name)
    set(${result} ${name} PARENT_SCOPE)
endfunction()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# Each release is a heading "## VERSION - YYYY-MM-DD HH:MM" (UTC; the time
# may be left out) followed by items "- text", continued on lines indented
# by two spaces.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" lines ENCODING UTF-8)
set(heading
    "^## ([^ ]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])( [0-9][0-9]:[0-9][0-9])?$")

# The newest release is dated SOURCE_DATE_EPOCH, when set, to the second:
# the packages that carry the changelog are stamped with it, and their
# newest entry is then no later than they are.  A SOURCE_DATE_EPOCH before
# the release under it, which would put the entries out of order, is not
# used.
set(epoch "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP epoch "%Y-%m-%d %H:%M:%S" UTC)
    set(headings 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "${heading}")
            math(EXPR headings "${headings} + 1")
            if(headings EQUAL 2)
                set(previous "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
                string(STRIP "${previous}${CMAKE_MATCH_5}" previous)
                if(epoch STRLESS previous)
                    set(epoch "")
                endif()
                break()
            endif()
        endif()
    endforeach()
endif()

set(rpm "")
foreach(line IN LISTS lines)
    if(line MATCHES "${heading}")
        set(version ${CMAKE_MATCH_1})
        set(time "00:00:00")
        if(CMAKE_MATCH_5)
            string(STRIP "${CMAKE_MATCH_5}:00" time)
        endif()
        set(y ${CMAKE_MATCH_2})
        set(m ${CMAKE_MATCH_3})
        set(d ${CMAKE_MATCH_4})
        if(rpm STREQUAL "" AND epoch)
            string(REGEX MATCH "^(....)-(..)-(..) (.*)" _ "${epoch}")
            set(y ${CMAKE_MATCH_1})
            set(m ${CMAKE_MATCH_2})
            set(d ${CMAKE_MATCH_3})
            set(time ${CMAKE_MATCH_4})
        endif()
        math(EXPR m "1${m} - 100")
        math(EXPR d "1${d} - 100")
        weekday(${y} ${m} ${d} wd)
        math(EXPR index "${m} - 1")
        list(GET months ${index} mon)
        if(NOT rpm STREQUAL "")
            string(APPEND rpm "\n")
        endif()
        string(APPEND rpm "* ${wd} ${mon} ${d} ${y} ${MAINTAINER} - "
                          "${version}-1\n")
    elseif(version AND line MATCHES "^- (.*)")
        string(APPEND rpm "- ${CMAKE_MATCH_1}\n")
    elseif(version AND line MATCHES "^  (.*)")
        string(APPEND rpm "  ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
if(rpm STREQUAL "")
    message(FATAL_ERROR "${SOURCE_DIR}/CHANGELOG.md names no release")
endif()
write("${OUT_DIR}/changelog.rpm" "${rpm}")

gzip("${SOURCE_DIR}/hi.1" "${OUT_DIR}/hi.1.gz")
