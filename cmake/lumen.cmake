# Test files compiled alone, outside the shared units: each defines a helper
# of its file (in an unnamed namespace) under a name that another test file
# of its program also uses for another helper.
set(LUMEN_TESTS_OF_THEIR_OWN
    admin/datarestore_test.cpp
    engine/datasets/tolvanfunctions_test.cpp
    engine/datasets/tolvanparams_test.cpp
    engine/expressions/expparser_test.cpp
    engine/sessions/datadirectory_fault_test.cpp
    engine/tables/cursorlocate_test.cpp
    engine/tables/cursorwriteblobs_test.cpp
    engine/tables/cursorwriterange_test.cpp
    engine/tables/filterfloatkeys_test.cpp
    hr/employeerules_test.cpp
    payroll/monthcreate_test.cpp
    reportengine/templatefile_test.cpp
    schema/upgrade_test.cpp
    server/admin_requests_test.cpp
    server/datahandles_test.cpp
    server/waitingcallbacks_test.cpp)

# lumen_library(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_ENV VAR=value]
#               [SHARDS n] [OWN_PROCESS pattern...])
#
# Builds the library NAME from every *.cpp of the calling folder except tests
# (*_test.cpp) and test helper programs (*_helper.cpp). When tests are enabled,
# the folder's *_test.cpp files form one test program NAME_tests, linked with
# NAME and GoogleTest, registered with CTest by lumen_add_gtests (SHARDS and
# OWN_PROCESS are its arguments).
# Each *_helper.cpp becomes an executable of its own (tests that need a second
# process start it); its path reaches the tests as LUMEN_HELPER_<STEM>.
# TEST_DEPS are linked into the test program and the helpers only: a lower
# layer's tests may use a higher layer (engine/tables tests run on the real
# sessions of engine/sessions) without the library itself depending on it.
# TEST_ENV is one environment setting every test of the folder runs with.
function(lumen_library name)
  cmake_parse_arguments(ARG "" "TEST_ENV;SHARDS" "DEPS;TEST_DEPS;OWN_PROCESS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_helper.cpp")
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(helpers)
    list(REMOVE_ITEM sources ${helpers})
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(LUMEN_TESTS AND tests)
    set(helper_defs "")
    foreach(helper ${helpers})
      get_filename_component(stem "${helper}" NAME_WE)
      add_executable(${stem} "${helper}")
      target_link_libraries(${stem} PRIVATE ${ARG_TEST_DEPS} ${name})
      string(TOUPPER "${stem}" upper)
      list(APPEND helper_defs "LUMEN_HELPER_${upper}=\"$<TARGET_FILE:${stem}>\"")
    endforeach()

    add_executable(${name}_tests ${tests})
    # Test files share their heavy headers (GoogleTest, the fixtures' inline
    # code): compiled a few to a unit, each header is parsed and its code
    # generated once per unit instead of once per file.
    if(LUMEN_UNITY_TESTS)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      foreach(test ${tests})
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${test}")
        if(relative IN_LIST LUMEN_TESTS_OF_THEIR_OWN)
          set_source_files_properties("${test}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
    target_link_libraries(${name}_tests PRIVATE ${ARG_TEST_DEPS} ${name} GTest::gtest GTest::gmock
                          GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE ${helper_defs})
    foreach(helper ${helpers})
      get_filename_component(stem "${helper}" NAME_WE)
      add_dependencies(${name}_tests ${stem})
    endforeach()
    lumen_add_gtests(${name}_tests SHARDS ${ARG_SHARDS} ENV ${ARG_TEST_ENV} OWN_PROCESS ${ARG_OWN_PROCESS})
  endif()
endfunction()

# lumen_add_gtests(TARGET [SHARDS n] [PREFIX text] [FILTER filter] [ENV VAR=value...]
#                  [LABELS label...] [OWN_PROCESS pattern...])
#
# Registers the GoogleTest program TARGET with CTest. Its cases run in SHARDS
# processes (default 1), GoogleTest's own sharding dealing them out, each a
# CTest test PREFIX + "TARGET.<i>of<n>": the sanitizers' start-up and leak
# check are paid once per process instead of once per case, and a failure
# names its case in the output. Cases matching an OWN_PROCESS pattern (a
# GoogleTest filter: Suite.Case, Suite.*) keep a process each, registered one
# by one as PREFIX + "Suite.Case": those that kill or fork, hold process-wide
# state that later cases would see, or need the leak check to themselves.
# FILTER narrows the program's cases ("A.*:B.*" or "A.*-A.Slow"); ENV is the
# environment every run gets. One case alone:
#   TARGET --gtest_filter=Suite.Case  (--gtest_list_tests lists them all)
function(lumen_add_gtests target)
  cmake_parse_arguments(ARG "" "SHARDS;PREFIX;FILTER" "ENV;LABELS;OWN_PROCESS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  list(JOIN ARG_OWN_PROCESS ":" own)
  # The shared runs take every filtered case but those with a process of their own.
  set(shared "${ARG_FILTER}")
  if(own)
    if(shared MATCHES "-")
      string(APPEND shared ":${own}")
    else()
      string(APPEND shared "-${own}")
    endif()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test "${ARG_PREFIX}${target}.${index}of${ARG_SHARDS}")
    add_test(NAME "${test}" COMMAND ${target} "--gtest_filter=${shared}"
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set(environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index} ${ARG_ENV})
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${environment}")
    if(ARG_LABELS)
      set_tests_properties("${test}" PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
  if(own)
    # Parameterised cases are named by their suite's name generator; the
    # printed parameter (often raw bytes of a case struct) stays out of the
    # test names.
    set(properties "")
    if(ARG_ENV)
      list(APPEND properties ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_LABELS)
      list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    set(ownfilter "${own}")
    if(ARG_FILTER MATCHES "-")
      string(REGEX REPLACE "^.*-" "" excluded "${ARG_FILTER}")
      string(APPEND ownfilter "-${excluded}")
    endif()
    if(properties)
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        TEST_PREFIX "${ARG_PREFIX}" TEST_FILTER "${ownfilter}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" PROPERTIES ${properties})
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        TEST_PREFIX "${ARG_PREFIX}" TEST_FILTER "${ownfilter}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
  endif()
endfunction()
