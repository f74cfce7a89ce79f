# vexa_add_test(<name> LABEL <label> [TSAN] [TIMEOUT <seconds>] [SHARDS <n>]
#               SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest and labelled so that a
# subset runs alone (ctest -L dsp). After every build its cases are listed and
# registered (see VexadawRegisterTests.cmake): each case of a parameterised
# suite shares one CTest test per suite (or SHARDS tests, for a slow suite),
# every other case is a test of its own. TIMEOUT (default 600 s) holds for
# each of those tests.
#
# With VEXADAW_TSAN on (the ThreadSanitizer build, see scripts/test.sh) only
# the executables marked TSAN exist, their tests are labelled "tsan", and the
# target vexa_tsan_tests builds them all.
find_package(GTest REQUIRED)

set(VEXA_REGISTER_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VexadawRegisterTests.cmake")

option(VEXADAW_TSAN "Build only the tests marked TSAN, labelled tsan" OFF)

function(vexa_add_test name)
    cmake_parse_arguments(T "TSAN" "LABEL;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    if(VEXADAW_TSAN)
        if(NOT T_TSAN)
            return()
        endif()
        set(T_LABEL tsan)
    endif()
    add_executable(${name} ${T_SOURCES})
    if(VEXADAW_TSAN)
        if(NOT TARGET vexa_tsan_tests)
            add_custom_target(vexa_tsan_tests)
        endif()
        add_dependencies(vexa_tsan_tests ${name})
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        VEXADAW_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    if(NOT T_SHARDS)
        set(T_SHARDS 1)
    endif()
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND "${CMAKE_COMMAND}"
            -D "EXECUTABLE=$<TARGET_FILE:${name}>"
            -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -D "OUTPUT=${ctest_file}"
            -D "LABEL=${T_LABEL}"
            -D "TIMEOUT=${T_TIMEOUT}"
            -D "SHARDS=${T_SHARDS}"
            -P "${VEXA_REGISTER_TESTS_SCRIPT}"
        BYPRODUCTS "${ctest_file}"
        VERBATIM)
    # CTest reads the file when it runs; before the first build it holds
    # nothing, so that ctest still starts.
    if(NOT EXISTS "${ctest_file}")
        file(WRITE "${ctest_file}" "")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
