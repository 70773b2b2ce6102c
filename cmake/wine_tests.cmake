# The Windows program, cross-built for 64 and 32 bits, and tested under Wine
# in a prefix and an X display of the test run's own. Where the tools are
# missing, the tests report as skipped with the reason.
find_program(MINGW64_CXX x86_64-w64-mingw32-g++-posix)
find_program(MINGW32_CXX i686-w64-mingw32-g++-posix)
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine)
find_program(XVFB Xvfb)
set(missing "")
foreach(tool MINGW64_CXX MINGW32_CXX WINE64 XVFB)
  if(NOT ${tool})
    list(APPEND missing ${tool})
  endif()
endforeach()
if(missing)
  add_test(NAME windows_under_wine
    COMMAND sh -c "echo 'skipped: not installed: ${missing}'; exit 77")
  set_tests_properties(windows_under_wine PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

include(ExternalProject)
set(WINDOWS64_DIR ${CMAKE_BINARY_DIR}/windows-x64)
ExternalProject_Add(windows-x64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${WINDOWS64_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=ON
             -DMODULE_SETUP_SEAL_KEYS=${MODULE_SETUP_SEAL_KEYS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
# The 32-bit build must compile and link; Wine here runs 64-bit programs only.
ExternalProject_Add(windows-x86
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-x86
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
             -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF
             -DMODULE_SETUP_SEAL_KEYS=${MODULE_SETUP_SEAL_KEYS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

set(WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(WINE_ENV ${CMAKE_SOURCE_DIR}/tests/wine/wine_env.sh)
add_test(NAME wine_setup COMMAND ${WINE_ENV} start ${WINE_DIR})
add_test(NAME wine_cleanup COMMAND ${WINE_ENV} stop ${WINE_DIR})
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine)

add_test(NAME wine_core_tests COMMAND ${WINE_ENV} run ${WINE_DIR} ${WINDOWS64_DIR}/core_tests.exe)
add_test(NAME wine_contract_tests
  COMMAND ${WINE_ENV} run ${WINE_DIR} ${WINDOWS64_DIR}/win32_contract_tests.exe)

add_executable(wine_e2e_tests tests/wine_e2e_test.cc)
target_link_libraries(wine_e2e_tests PRIVATE test_support sample_delivery GTest::gtest_main)
target_compile_definitions(wine_e2e_tests PRIVATE
  MODULE_SETUP_BINARY="$<TARGET_FILE:module-setup>"
  WINDOWS_DIR="${WINDOWS64_DIR}"
  ARTIFACT_DIR="${CMAKE_BINARY_DIR}/artifacts")
add_dependencies(wine_e2e_tests module-setup windows-x64)
set(WINDOW_TIMING WineEndToEnd.WindowAnswersWhileTheMostCoursesAreRegistered)
add_test(NAME wine_e2e_tests COMMAND wine_e2e_tests --gtest_filter=-${WINDOW_TIMING})
# How long the window waits to answer is timed with nothing else running:
# on two busy cores Wine's own server stalls for seconds, which would be
# measured as the program's.
add_test(NAME wine_window_answers COMMAND wine_e2e_tests --gtest_filter=${WINDOW_TIMING})
set_tests_properties(wine_window_answers PROPERTIES RUN_SERIAL TRUE)
# A skipped case (no Wine world) shows as a skipped test, not as a pass.
set_tests_properties(wine_e2e_tests wine_window_answers PROPERTIES
  ENVIRONMENT "WINE_ENV_FILE=${WINE_DIR}/env" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# They share one registry: one at a time.
set_tests_properties(wine_core_tests wine_contract_tests wine_e2e_tests wine_window_answers
  PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_registry TIMEOUT 1200)
