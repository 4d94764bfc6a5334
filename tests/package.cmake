# Make the Debian package of BUILD_DIR twice, a second apart, and check
# that both come out byte for byte the same under SOURCE_DATE_EPOCH, with
# the fields and files a package of hi needs; then run the packaged hi
# from a folder it was unpacked into.  The package is left in BUILD_DIR.
# STATIC says whether hi is linked statically, and so depends on nothing.
include(${CMAKE_CURRENT_LIST_DIR}/expect_hi.cmake)

get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
find_program(CPACK cpack HINTS "${cmake_bin}" NO_DEFAULT_PATH)
find_program(CPACK cpack)
find_program(DPKG_DEB dpkg-deb)
if(NOT CPACK OR NOT DPKG_DEB)
    message(FATAL_ERROR "cpack and dpkg-deb are needed")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} 1700000000)
endif()

function(make_package result)
    file(GLOB old "${BUILD_DIR}/hi_*.deb")
    if(old)
        file(REMOVE ${old})
    endif()
    execute_process(COMMAND "${CPACK}" -G DEB
        WORKING_DIRECTORY "${BUILD_DIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    file(GLOB debs "${BUILD_DIR}/hi_*.deb")
    list(LENGTH debs n)
    if(NOT status STREQUAL 0 OR NOT n EQUAL 1)
        message(FATAL_ERROR "cpack -G DEB made ${n} packages (${status}):\n"
                            "${out}")
    endif()
    set(${result} "${debs}" PARENT_SCOPE)
endfunction()

make_package(deb)
set(work "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${deb}" DESTINATION "${work}")
get_filename_component(name "${deb}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
make_package(again)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                        "${work}/${name}" "${again}"
    RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "${name} differs from one run of cpack to the next")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${deb}"
                        Package Version Architecture Section Maintainer
                        Description Depends
    OUTPUT_VARIABLE fields RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${deb}")
endif()
string(REGEX MATCH "Version: ([^\n]*)" _ "${fields}")
set(version "${CMAKE_MATCH_1}")
string(REGEX MATCH "Architecture: ([^\n]*)" _ "${fields}")
set(arch "${CMAKE_MATCH_1}")
foreach(field "Package: hi\n" "Section: utils\n" "Maintainer: [^\n]+"
              "Description: write HI to standard output\n [^\n]+")
    if(NOT fields MATCHES "${field}")
        message(FATAL_ERROR "${name} lacks \"${field}\":\n${fields}")
    endif()
endforeach()
if(STATIC AND fields MATCHES "Depends:")
    message(FATAL_ERROR "${name} is static but has dependencies:\n${fields}")
elseif(NOT STATIC AND NOT fields MATCHES "Depends: [^\n]*libc")
    message(FATAL_ERROR "${name} does not depend on its C library:\n${fields}")
endif()
if(NOT name STREQUAL "hi_${version}_${arch}.deb")
    message(FATAL_ERROR "${name} is not named hi_${version}_${arch}.deb")
endif()

execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${work}/root"
    RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}")
endif()
expect_files("${work}/root" usr/bin/hi usr/share/man/man1/hi.1)
expect_hi("${work}/root/usr/bin/hi")
message(STATUS "${deb}:\n${fields}")
