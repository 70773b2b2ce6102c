# The portable program, its tests and tools, and (when the toolchain is here)
# the Windows program built and tested under Wine.

# The portable layer: POSIX files, a hive file, the terminal.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# SHA-256 by libcrypto, for every part of the program.
target_sources(module_setup_ports PRIVATE platform/portable/sha256_libcrypto.cc)
target_link_libraries(module_setup_ports PUBLIC OpenSSL::Crypto Threads::Threads)
add_library(portable_platform STATIC
  platform/portable/openssl_crypto.cc
  platform/portable/disk_file_system.cc
  platform/portable/disk_walk.cc
  platform/portable/disk_copier.cc
  platform/portable/file_copy.cc
  platform/portable/file_stamps.cc
  platform/portable/file_facts.cc
  platform/portable/file_removal.cc
  platform/portable/file_text_stream.cc
  platform/portable/media_kind.cc
  platform/portable/bounded_path.cc
  platform/portable/console_window.cc
  platform/portable/file_log.cc
  platform/portable/folder_record_store.cc
)
target_link_libraries(portable_platform PUBLIC hive_registry module_setup_ports
  Threads::Threads OpenSSL::Crypto)

# The portable program: its host, its --seal, and its main.
add_library(portable_app STATIC app/portable/portable_host.cc app/portable/seal_writer.cc)
target_link_libraries(portable_app PUBLIC module_setup_app portable_platform)
add_executable(module-setup app/portable/module_setup_main.cc)
target_link_libraries(module-setup PRIVATE portable_app)
target_compile_definitions(module-setup PRIVATE
  MODULE_SETUP_DEFAULT_HIVE="${MODULE_SETUP_DEFAULT_HIVE}")
module_setup_carry_seal_keys(module-setup "${MODULE_SETUP_SEAL_KEYS}")
install(TARGETS module-setup RUNTIME DESTINATION bin)

add_library(sample_delivery STATIC tools/sample_delivery.cc tools/avi_writer.cc
  tools/icon_writer.cc)
target_include_directories(sample_delivery PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(make-sample-delivery tools/make_sample_delivery.cc)
target_link_libraries(make-sample-delivery PRIVATE sample_delivery)
add_executable(make-icon tools/make_icon.cc)
target_link_libraries(make-icon PRIVATE sample_delivery)

if(MODULE_SETUP_BENCH)
  add_executable(manifest_scale bench/manifest_scale.cc)
  target_link_libraries(manifest_scale PRIVATE portable_platform installer_core)
  add_executable(make-bench-trees bench/make_trees.cc)
  target_link_libraries(make-bench-trees PRIVATE sample_delivery)
  add_executable(make-nsis-script bench/nsis_script.cc)
  target_link_libraries(make-nsis-script PRIVATE portable_platform installer_core)
  add_executable(sha256-bench bench/sha256_bench.cc)
  target_link_libraries(sha256-bench PRIVATE installer_core)
endif()

if(NOT MODULE_SETUP_TESTS)
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(test_support STATIC tests/test_support.cc)
target_link_libraries(test_support PUBLIC portable_platform installer_core GTest::gtest)

# The layer check, on this tree and on a small one whose faults are known.
add_test(NAME include_layers COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}
  -P ${LAYERS_CHECK})
add_test(NAME include_layers_faults COMMAND ${CMAKE_COMMAND} -DCHECKER=${LAYERS_CHECK}
  -DFIXTURE=${CMAKE_SOURCE_DIR}/tests/layers
  -P ${CMAKE_SOURCE_DIR}/tests/layers/check_layers_test.cmake)

# The run both programs share, on a host that notes what it is asked.
add_executable(app_tests app/program_test.cc)
target_link_libraries(app_tests PRIVATE module_setup_app test_support GTest::gtest_main)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60)

add_executable(core_tests ${CORE_TEST_SOURCES})
target_link_libraries(core_tests PRIVATE test_support GTest::gtest_main)
gtest_discover_tests(core_tests DISCOVERY_TIMEOUT 60)

add_executable(check_tests check/delivery_check_test.cc check/check_report_test.cc
  check/check_run_test.cc tests/clean_delivery.cc tests/plan_install_test.cc)
target_link_libraries(check_tests PRIVATE delivery_check test_support sample_delivery
  GTest::gtest_main)
target_compile_definitions(check_tests PRIVATE MODULE_SETUP_BINARY="$<TARGET_FILE:module-setup>")
add_dependencies(check_tests module-setup)
gtest_discover_tests(check_tests DISCOVERY_TIMEOUT 60)

add_executable(portable_tests
  platform/portable/disk_file_system_test.cc
  platform/portable/file_copy_test.cc
  platform/copy_pool_test.cc
  platform/portable/hive_test.cc
  platform/portable/hive_registry_test.cc
  platform/portable/console_window_test.cc
  platform/portable/portable_contract_test.cc
  platform/portable/folder_record_store_test.cc
  platform/contract/file_system_contract.cc
  platform/contract/registry_contract.cc
  platform/contract/record_store_contract.cc
  tools/avi_writer_test.cc
  tools/icon_writer_test.cc
)
target_link_libraries(portable_tests PRIVATE test_support sample_delivery GTest::gtest_main)
target_compile_definitions(portable_tests PRIVATE
  PROGRAM_ICON_FILE="${CMAKE_CURRENT_SOURCE_DIR}/app/win32/module_setup.ico")
gtest_discover_tests(portable_tests DISCOVERY_TIMEOUT 60)

# The program once more, carrying a seal key made by this build (never one
# kept in the repository): the sealed-delivery tests seal with its private
# part.
set(TEST_SEAL_DIR ${CMAKE_CURRENT_BINARY_DIR}/test_seal)
module_setup_test_seal_key(${TEST_SEAL_DIR})
add_executable(module-setup-keyed app/portable/module_setup_main.cc)
target_link_libraries(module-setup-keyed PRIVATE portable_app)
target_compile_definitions(module-setup-keyed PRIVATE
  MODULE_SETUP_DEFAULT_HIVE="${MODULE_SETUP_DEFAULT_HIVE}")
module_setup_carry_seal_keys(module-setup-keyed ${TEST_SEAL_DIR}/vendor.pub.pem)

add_executable(e2e_tests tests/e2e_test.cc tests/uninstall_e2e_test.cc
  tests/seal_e2e_test.cc)
target_link_libraries(e2e_tests PRIVATE test_support sample_delivery GTest::gtest_main)
target_compile_definitions(e2e_tests PRIVATE MODULE_SETUP_BINARY="$<TARGET_FILE:module-setup>"
  MODULE_SETUP_KEYED_BINARY="$<TARGET_FILE:module-setup-keyed>"
  TEST_SEAL_KEY="${TEST_SEAL_DIR}/vendor.pem")
add_dependencies(e2e_tests module-setup module-setup-keyed)
gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60)

add_executable(fault_tests tests/fault_test.cc)
target_link_libraries(fault_tests PRIVATE test_support sample_delivery GTest::gtest_main)
target_compile_definitions(fault_tests PRIVATE MODULE_SETUP_BINARY="$<TARGET_FILE:module-setup>")
add_dependencies(fault_tests module-setup)
gtest_discover_tests(fault_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1200)

if(MODULE_SETUP_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(target manifest hive version path record seal)
    add_executable(fuzz_${target} tests/fuzz/${target}_fuzzer.cc)
    target_link_libraries(fuzz_${target} PRIVATE hive_registry installer_core)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

if(MODULE_SETUP_WINDOWS)
  include(cmake/wine_tests.cmake)
  include(cmake/release_tests.cmake)
endif()
if(MODULE_SETUP_SANITIZED_TESTS AND NOT MODULE_SETUP_SANITIZE)
  include(cmake/sanitizers.cmake)
endif()

# Each run kind killed at every changing system call (through strace), then
# run again or uninstalled.
add_executable(kill_sweep_tests tests/kill_sweep_test.cc)
target_link_libraries(kill_sweep_tests PRIVATE test_support sample_delivery GTest::gtest_main)
target_compile_definitions(kill_sweep_tests PRIVATE MODULE_SETUP_BINARY="$<TARGET_FILE:module-setup>"
  MODULE_SETUP_KEYED_BINARY="$<TARGET_FILE:module-setup-keyed>"
  TEST_SEAL_KEY="${TEST_SEAL_DIR}/vendor.pem")
add_dependencies(kill_sweep_tests module-setup module-setup-keyed)
gtest_discover_tests(kill_sweep_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1800)
