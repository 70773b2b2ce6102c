# A Windows build tested on its own (ctest --preset windows-x64): the core's
# and the ports' contract tests, cross-built, run under Wine in a prefix and
# an X display of their own. The test command runs the same programs from its
# own build, beside the end-to-end tests; where they cannot run here, the
# entry reports as skipped with the reason.
enable_testing()
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine)
find_program(XVFB Xvfb)
set(reason "")
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(reason "32-bit programs are only compiled and linked; Wine here runs 64-bit programs")
elseif(NOT MODULE_SETUP_TESTS)
  set(reason "MODULE_SETUP_TESTS is OFF")
elseif(NOT WINE64 OR NOT XVFB)
  set(reason "wine64 or Xvfb is not installed")
endif()
if(reason)
  add_test(NAME windows_under_wine COMMAND sh -c "echo 'skipped: ${reason}'; exit 77")
  set_tests_properties(windows_under_wine PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

set(WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(WINE_ENV ${CMAKE_SOURCE_DIR}/tests/wine/wine_env.sh)
add_test(NAME wine_setup COMMAND ${WINE_ENV} start ${WINE_DIR})
add_test(NAME wine_cleanup COMMAND ${WINE_ENV} stop ${WINE_DIR})
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine)
add_test(NAME wine_core_tests COMMAND ${WINE_ENV} run ${WINE_DIR} $<TARGET_FILE:core_tests>)
add_test(NAME wine_contract_tests
  COMMAND ${WINE_ENV} run ${WINE_DIR} $<TARGET_FILE:win32_contract_tests>)
# They share one registry: one at a time.
set_tests_properties(wine_core_tests wine_contract_tests PROPERTIES
  FIXTURES_REQUIRED wine RESOURCE_LOCK wine_registry TIMEOUT 1200)
