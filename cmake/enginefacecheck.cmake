# Checks that code outside the engine includes only the engine's public face
# (engine/public.cmake). Run as a script:
#
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/enginefacecheck.cmake
#
# It scans every top-level folder of the tree that holds a CMakeLists.txt,
# except engine/, server/ and bench/, with every folder below it, so files
# moving between or into folders are checked where they land. A file named
# *_test.cpp, *_helper.cpp or *_fixture.h is a test and may also include the
# test headers. Fails with one line per include that is not allowed; an
# exception that no longer matches any include is reported, not failed.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "enginefacecheck: SOURCE_DIR not given")
endif()
include("${SOURCE_DIR}/engine/public.cmake")

foreach(header IN LISTS LUMEN_ENGINE_PUBLIC_HEADERS LUMEN_ENGINE_TEST_HEADERS)
  if(NOT EXISTS "${SOURCE_DIR}/${header}")
    message(SEND_ERROR "engine/public.cmake lists ${header}, which does not exist")
  endif()
endforeach()

set(exception_used "")
file(GLOB tops LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(failures 0)
foreach(top IN LISTS tops)
  if(top MATCHES "^(engine|server|bench)$" OR NOT EXISTS "${SOURCE_DIR}/${top}/CMakeLists.txt")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${top}/*.h"
       "${SOURCE_DIR}/${top}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]engine/")
    set(is_test FALSE)
    if(file MATCHES "(_test\\.cpp|_helper\\.cpp|_fixture\\.h)$")
      set(is_test TRUE)
    endif()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]+)[\">].*$" "\\1" header "${line}")
      if(header IN_LIST LUMEN_ENGINE_PUBLIC_HEADERS)
        continue()
      endif()
      if(is_test AND header IN_LIST LUMEN_ENGINE_TEST_HEADERS)
        continue()
      endif()
      set(allowed FALSE)
      foreach(exception IN LISTS LUMEN_ENGINE_REACH_THROUGHS)
        string(REPLACE " " ";" parts "${exception}")
        list(GET parts 0 folder)
        list(GET parts 1 allowed_header)
        string(FIND "${file}" "${folder}" at)
        if(at EQUAL 0 AND header STREQUAL allowed_header)
          set(allowed TRUE)
          list(APPEND exception_used "${exception}")
          break()
        endif()
      endforeach()
      if(NOT allowed)
        message("${file}: includes ${header}, which is not in the engine's public face"
                " (engine/public.cmake)")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(exception IN LISTS LUMEN_ENGINE_REACH_THROUGHS)
  if(NOT exception IN_LIST exception_used)
    message("engine/public.cmake: the exception \"${exception}\" matches no include any more")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) reach past the engine's public face")
endif()
