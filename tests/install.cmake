# Install BUILD_DIR into a fresh prefix WORK_DIR and run the installed hi.
include(${CMAKE_CURRENT_LIST_DIR}/expect_hi.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                        --prefix "${WORK_DIR}"
    OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status STREQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
expect_files("${WORK_DIR}" bin/hi share/man/man1/hi.1)
expect_hi("${WORK_DIR}/bin/hi")
