# lumen_library(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_ENV VAR=value])
#
# Builds the library NAME from every *.cpp of the calling folder except tests
# (*_test.cpp) and test helper programs (*_helper.cpp). When tests are enabled,
# the folder's *_test.cpp files form one test program NAME_tests, linked with
# NAME and GoogleTest, whose cases are registered with CTest one by one.
# Each *_helper.cpp becomes an executable of its own (tests that need a second
# process start it); its path reaches the tests as LUMEN_HELPER_<STEM>.
# TEST_DEPS are linked into the test program and the helpers only: a lower
# layer's tests may use a higher layer (engine/tables tests run on the real
# sessions of engine/sessions) without the library itself depending on it.
# TEST_ENV is one environment setting every test of the folder runs with.
function(lumen_library name)
  cmake_parse_arguments(ARG "" "TEST_ENV" "DEPS;TEST_DEPS" ${ARGN})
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
    target_link_libraries(${name}_tests PRIVATE ${ARG_TEST_DEPS} ${name} GTest::gtest GTest::gmock
                          GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE ${helper_defs})
    foreach(helper ${helpers})
      get_filename_component(stem "${helper}" NAME_WE)
      add_dependencies(${name}_tests ${stem})
    endforeach()
    # Parameterised cases are named by their suite's name generator; the
    # printed parameter (often raw bytes of a case struct) stays out of the
    # test names.
    if(ARG_TEST_ENV)
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" PROPERTIES ENVIRONMENT "${ARG_TEST_ENV}")
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
  endif()
endfunction()
