# The same program and tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer by clang, plus the fuzz targets, run by the test
# command: the sanitized suite as one test, each fuzzer for a bounded time.
find_program(CLANGXX NAMES clang++-14 clang++)
if(NOT CLANGXX)
  add_test(NAME sanitized_and_fuzzed COMMAND sh -c "echo 'skipped: clang is not installed'; exit 77")
  set_tests_properties(sanitized_and_fuzzed PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

set(SANITIZED_DIR ${CMAKE_BINARY_DIR}/sanitized)
include(ExternalProject)
ExternalProject_Add(sanitized
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${SANITIZED_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DMODULE_SETUP_SANITIZE=ON -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_BENCH=OFF
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

add_test(NAME sanitized_tests
  COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${SANITIZED_DIR} --output-on-failure -j2)
set_tests_properties(sanitized_tests PROPERTIES TIMEOUT 1200)

# Each fuzzer runs about a minute from the seeds in the repository; what it
# finds new is kept in the build folder. FUZZ_SECONDS sets another time.
set(FUZZ_SECONDS 60 CACHE STRING "How long each fuzzer runs in the test command")
foreach(target manifest hive version path)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${target})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz_${target}
    COMMAND ${SANITIZED_DIR}/fuzz_${target} -max_total_time=${FUZZ_SECONDS}
            -print_final_stats=1 -max_len=4096 -timeout=10 ${corpus}
            ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${target})
  set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 600)
endforeach()
