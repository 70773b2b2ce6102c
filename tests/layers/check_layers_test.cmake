# Runs the layer check on a small tree of includes (tests/layers/tree) whose
# faults are known, and fails unless it names exactly those, each by file
# and line.
#
#   cmake -DCHECKER=cmake/check_layers.cmake -DFIXTURE=tests/layers -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE}/tree
          -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the layers:\n${text}")
endif()

# file:line of each fault, and a piece of what the check must say of it.
set(expected
  "platform/port.h:2|platform/ may include platform/ only"
  "platform/portable/disk.cc:2|platform/portable/ may include platform/, platform/portable/ only"
  "registry/product.cc:3|registry/ (the core) may include platform/, manifest/, registry/ only"
  "app/portable/main.cc:2|app/portable/ may include platform/, platform/portable/"
  "startup/run.cc:1|startup/ (the core) may include platform/, manifest/, registry/, record/, seal/, install/,"
  "check/ghost.cc:2|no file of the source folder"
  "manifest/climbs.h:1|a path that climbs out of its folder"
  "registry/angle.cc:2|a header of the source folder: name it in quotes"
  "install/system.cc:1|the system's own interface"
  "install/system.cc:2|the system's own interface")
string(REGEX MATCHALL "[a-z_/]+\\.(h|cc):[0-9]+: includes" found "${text}")
list(TRANSFORM found REPLACE ": includes$" "")
set(wanted "")
foreach(entry IN LISTS expected)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 where)
  list(GET parts 1 words)
  list(APPEND wanted ${where})
  string(FIND "${text}" "${where}: includes" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not name ${where}:\n${text}")
  endif()
  string(SUBSTRING "${text}" ${at} 300 said)
  string(FIND "${said}" "${words}" has)
  if(has EQUAL -1)
    message(FATAL_ERROR "${where}: the check does not say '${words}':\n${text}")
  endif()
endforeach()
list(SORT found)
list(SORT wanted)
if(NOT found STREQUAL wanted)
  message(FATAL_ERROR "the check named:\n  ${found}\nnot:\n  ${wanted}\n${text}")
endif()
message(STATUS "the layer check names every fault of the tree, and only those")
