# The same program and tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer by clang, plus the fuzz targets, run by the test
# command: the sanitized suite as one test (but for the kill points, reported
# as skipped on their own), each fuzzer for a bounded time.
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

# The kill-point tests run in the plain build only: sanitizers add nothing
# to them, and under the sanitizers their thousands of runs would take most
# of the test command's time. So the sanitized run leaves them out, and an
# entry of its own reports them as skipped; that entry fails when no test
# goes by those names any more, as they would then run there again unseen.
set(KILL_POINT_TEST
    "^(FaultTest.KilledAnywhereThenRunAgainEndsAsAnUninterruptedRun|Runs/KillSweep[.].*)$")
add_test(NAME sanitized_tests
  COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${SANITIZED_DIR} --output-on-failure -j2
          -E ${KILL_POINT_TEST})
set_tests_properties(sanitized_tests PROPERTIES TIMEOUT 1200)
add_test(NAME sanitized_kill_points
  COMMAND sh -c "\"$0\" --test-dir \"$1\" -N -R \"$2\" | grep -q '^Total Tests: [1-9]' || \
{ echo \"no test matches $2 in $1\"; exit 1; }; \
echo 'skipped: kill points run in the plain build; sanitizers add nothing to them'; exit 77"
          ${CMAKE_CTEST_COMMAND} ${SANITIZED_DIR} ${KILL_POINT_TEST})
set_tests_properties(sanitized_kill_points PROPERTIES SKIP_RETURN_CODE 77)

# Each fuzzer runs about a minute from the seeds in the repository; what it
# finds new is kept in the build folder. FUZZ_SECONDS sets another time; the
# test's timeout follows it, with ten minutes' room for running a grown corpus
# first (on a machine busy with the other tests) and the last input after.
set(FUZZ_SECONDS 60 CACHE STRING "How long each fuzzer runs in the test command")
if(NOT FUZZ_SECONDS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "FUZZ_SECONDS must be a whole number of seconds, not '${FUZZ_SECONDS}'")
endif()
math(EXPR FUZZ_TIMEOUT "${FUZZ_SECONDS} + 600")
foreach(target manifest hive version path record seal)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${target})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz_${target}
    COMMAND ${SANITIZED_DIR}/fuzz_${target} -max_total_time=${FUZZ_SECONDS}
            -print_final_stats=1 -max_len=4096 -timeout=10 ${corpus}
            ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${target})
  set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT ${FUZZ_TIMEOUT})
endforeach()
