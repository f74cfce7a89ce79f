# vexa_add_test(<name> LABEL <label> [TSAN] SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest and labelled so that a
# subset runs alone (ctest -L dsp).
#
# With VEXADAW_TSAN on (the ThreadSanitizer build, see scripts/test.sh) only
# the executables marked TSAN exist, their tests are labelled "tsan", and the
# target vexa_tsan_tests builds them all.
find_package(GTest REQUIRED)
include(GoogleTest)

option(VEXADAW_TSAN "Build only the tests marked TSAN, labelled tsan" OFF)

function(vexa_add_test name)
    cmake_parse_arguments(T "TSAN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()
