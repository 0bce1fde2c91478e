# Checks that no two headers of the tree define a class of the same name at
# namespace scope. Two such classes in one namespace share the symbols of
# their inline members, and the linker keeps one body for both without a
# word; GCC reports it only when it links with -flto (scripts/odrcheck),
# which the test build does not. Run as a script:
#
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/onedefinitioncheck.cmake
#
# A definition is a line that starts with "class NAME" or "struct NAME"
# (an attribute macro such as LUMEN_CAPABILITY("mutex") may stand between)
# and opens its body on that line (the format puts namespace members at the
# line's start; nested classes are indented). Test fixtures (*_fixture.h)
# and the build folder are left out. Fails with one line per name defined in
# more than one header.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "onedefinitioncheck: SOURCE_DIR not given")
endif()

file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h")
set(names "")
foreach(header IN LISTS headers)
  if(header MATCHES "^build/|_fixture\\.h$")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${header}" lines
       REGEX "^(class|struct) ([A-Z_]+(\\([^)]*\\))? )?[A-Za-z_][A-Za-z_0-9]*[^;]*\\{")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(class|struct) ([A-Z_]+(\\([^)]*\\))? )?([A-Za-z_][A-Za-z_0-9]*).*$" "\\4" name
                         "${line}")
    string(MAKE_C_IDENTIFIER "where_${name}" key)
    if(DEFINED ${key})
      list(APPEND names "${name}")
    endif()
    list(APPEND ${key} "${header}")
  endforeach()
endforeach()

list(REMOVE_DUPLICATES names)
foreach(name IN LISTS names)
  string(MAKE_C_IDENTIFIER "where_${name}" key)
  list(JOIN ${key} ", " places)
  message(SEND_ERROR "class ${name} is defined in more than one header: ${places}")
endforeach()
