# Writes the CTest file that registers one GoogleTest executable's cases; run
# by vexa_add_test after every build of the executable (cmake -P).
#
# Starting a process costs more than most cases (a window or look case's
# first paint loads the fonts and the look again: about a quarter of a
# CPU-second a process, four times the CPU of the suite's cases run in one
# process), so the cases of a suite share one CTest test, "Suite.*", split
# into SHARDS tests through GoogleTest's own sharding when the suite is slow.
# A failing case's full name is printed in the test's output; one case runs
# alone with the executable and --gtest_filter=Suite.Case.
#
# Variables: EXECUTABLE, WORKING_DIRECTORY, OUTPUT (the CTest file), LABEL,
# TIMEOUT, SHARDS (1 or more).
cmake_minimum_required(VERSION 3.20)

execute_process(
    COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 60)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${EXECUTABLE} (exit ${result}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(grouped "")

# Tests that open real Ableton Link sessions: every session on the machine
# joins every other, so two of them at once move each other's tempo. They hold
# the lock "ableton_link" (as do the Link rig and the window's control tests,
# registered in their own folders) and run one at a time: their suites hold it.
set(link_sessions "^(LinkBridge|AbletonLinkSession)\\.")

macro(register_test name)
    string(APPEND script
        "add_test([==[${name}]==] \"${EXECUTABLE}\" ${ARGN})\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT}"
        " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    if("${name}" MATCHES "${link_sessions}")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES RESOURCE_LOCK ableton_link)\n")
    endif()
endmacro()

foreach(line IN LISTS lines)
    # Drop the "# GetParam() = ..." and "# TypeParam = ..." comments.
    string(REGEX REPLACE "[ \t]+#.*$" "" line "${line}")

    if(line MATCHES "^([^ ].*)\\.$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
        set(case "${CMAKE_MATCH_1}")

        if(NOT suite IN_LIST grouped)
            list(APPEND grouped "${suite}")
        endif()
    endif()
endforeach()

foreach(suite IN LISTS grouped)
    if(SHARDS GREATER 1)
        math(EXPR last "${SHARDS} - 1")

        foreach(shard RANGE ${last})
            register_test("${suite}.*:${shard}" "--gtest_filter=${suite}.*")
            string(APPEND script
                "set_tests_properties([==[${suite}.*:${shard}]==] PROPERTIES ENVIRONMENT"
                " \"GTEST_TOTAL_SHARDS=${SHARDS};GTEST_SHARD_INDEX=${shard}\")\n")
        endforeach()
    else()
        register_test("${suite}.*" "--gtest_filter=${suite}.*")
    endif()
endforeach()

file(WRITE "${OUTPUT}" "${script}")
