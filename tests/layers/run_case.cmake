# Runs the layer checker over one fixture and compares what it reports with the fixture's
# expected.txt, line for line; a fixture without one must pass and print nothing.
#   cmake -DCHECKER=<LayerCheck.cmake> -DCASE=<fixture folder> -P run_case.cmake
# The fixture's own table.md is used when it has one, else the shared fixtures/table.md.

if(EXISTS "${CASE}/table.md")
  set(table "${CASE}/table.md")
else()
  set(table "${CMAKE_CURRENT_LIST_DIR}/fixtures/table.md")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} "-DSELVARO_SOURCE_DIR=${CASE}" "-DSELVARO_LAYER_TABLE=${table}"
          -P "${CHECKER}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

# The violations are the message's indented lines. Walked as text, not as a list: rule texts
# hold semicolons.
set(reported "")
set(rest "${err}")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" eol)
  if(eol LESS 0)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${eol} line)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${rest}" ${eol} -1 rest)
  endif()
  if(line MATCHES "^    +([^ ].*)$")
    string(APPEND reported "${CMAKE_MATCH_1}\n")
  endif()
endwhile()

set(expected "")
if(EXISTS "${CASE}/expected.txt")
  file(READ "${CASE}/expected.txt" expected)
  string(REPLACE "\r" "" expected "${expected}")
  string(STRIP "${expected}" expected)
  if(NOT expected STREQUAL "")
    string(APPEND expected "\n")
  endif()
endif()

if(expected STREQUAL "")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "A tree that keeps the rules was refused (exit ${rc}):\n${out}${err}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "The check passed; it should have reported:\n${expected}")
endif()
if(NOT reported STREQUAL expected)
  # Indented, so the message keeps each violation on its own line.
  string(REGEX REPLACE "([^\n]*)\n" "  \\1\n" expected_shown "${expected}")
  string(REGEX REPLACE "([^\n]*)\n" "  \\1\n" reported_shown "${reported}")
  message(FATAL_ERROR
          "Expected these violations:\n${expected_shown}but the check reported:\n"
          "${reported_shown}Its whole output:\n${err}")
endif()
