# The Windows program, cross-built with mingw-w64: a GUI-subsystem executable,
# statically linked, that needs no DLL beyond those every Windows has.
enable_language(RC)
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
set(STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# A release is built twice and must come out byte for byte the same, wherever
# its tree lies: no source path in the program (set on the language flags, so
# that the core's libraries made before this file get it too) and no link
# time in its PE header.
string(APPEND CMAKE_C_FLAGS " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
string(APPEND CMAKE_CXX_FLAGS " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
add_link_options(-Wl,--no-insert-timestamp)

# The run events' message table, compiled by mingw's message compiler
# (binutils-mingw-w64, beside windres) into a header of its ids and the
# binary table that the program's resources hold.
get_filename_component(RC_NAME "${CMAKE_RC_COMPILER}" NAME)
string(REGEX REPLACE "windres$" "windmc" WINDMC_NAME "${RC_NAME}")
find_program(WINDMC NAMES ${WINDMC_NAME} REQUIRED)
set(EVENT_MESSAGES ${GENERATED_DIR}/run_events.h ${GENERATED_DIR}/run_events.rc
  ${GENERATED_DIR}/MSG00409.bin)
add_custom_command(OUTPUT ${EVENT_MESSAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED_DIR}
  COMMAND ${WINDMC} -U -h ${GENERATED_DIR} -r ${GENERATED_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/run_events.mc
  DEPENDS platform/win32/run_events.mc
  COMMENT "Compiling the event log's message table"
  VERBATIM)

# SHA-256 by CNG, for every part of the program.
target_sources(module_setup_ports PRIVATE platform/win32/sha256_cng.cc)
target_link_libraries(module_setup_ports PUBLIC bcrypt)

add_library(win32_platform STATIC
  platform/win32/win32_text.cc
  platform/win32/window_pump.cc
  platform/win32/path_guard.cc
  platform/win32/folder_handle.cc
  platform/win32/folder_listing.cc
  platform/win32/temporary_file.cc
  platform/win32/file_copy.cc
  platform/win32/file_hash.cc
  platform/win32/file_copier.cc
  platform/win32/win32_walk.cc
  platform/win32/read_root_files.cc
  platform/win32/win32_file_system.cc
  platform/win32/file_owner.cc
  platform/win32/file_stamps.cc
  platform/win32/process_token.cc
  platform/win32/win32_registry.cc
  platform/win32/win32_window.cc
  platform/win32/win32_log.cc
  platform/win32/win32_record_store.cc
  platform/win32/cng_crypto.cc
  platform/win32/win32_event_log.cc
  ${GENERATED_DIR}/run_events.h
)
target_link_libraries(win32_platform PUBLIC module_setup_ports shell32 ole32 advapi32 ntdll
  bcrypt)

# The Windows program: its host, its /check, the starting console, and its
# main with the resources.
add_library(win32_app STATIC app/win32/win32_host.cc app/win32/check_mode.cc
  app/win32/parent_console.cc)
target_link_libraries(win32_app PUBLIC module_setup_app win32_platform)
configure_file(app/win32/module_setup.manifest.in
  ${GENERATED_DIR}/app/win32/module_setup.manifest @ONLY)

add_executable(module-setup WIN32 app/win32/win_main.cc app/win32/module_setup.rc)
target_link_libraries(module-setup PRIVATE win32_app shell32)
target_link_options(module-setup PRIVATE ${STATIC_RUNTIME})
module_setup_carry_seal_keys(module-setup "${MODULE_SETUP_SEAL_KEYS}")
set_property(SOURCE app/win32/module_setup.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/messages.def
  ${CMAKE_CURRENT_SOURCE_DIR}/app/win32/module_setup.ico
  ${GENERATED_DIR}/app/win32/module_setup.manifest
  ${GENERATED_DIR}/platform/program_info.h ${EVENT_MESSAGES})

include(cmake/windows_under_wine.cmake)
if(NOT MODULE_SETUP_TESTS)
  return()
endif()

# The program once more, carrying a seal key made by this build, for the
# sealed-delivery tests under Wine.
set(TEST_SEAL_DIR ${CMAKE_BINARY_DIR}/test_seal)
module_setup_test_seal_key(${TEST_SEAL_DIR})
add_executable(module-setup-keyed WIN32 app/win32/win_main.cc app/win32/module_setup.rc)
target_link_libraries(module-setup-keyed PRIVATE win32_app shell32)
target_link_options(module-setup-keyed PRIVATE ${STATIC_RUNTIME})
module_setup_carry_seal_keys(module-setup-keyed ${TEST_SEAL_DIR}/vendor.pub.pem)

# GoogleTest from its Debian source package, built for Windows.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(test_support STATIC tests/test_support.cc)
target_link_libraries(test_support PUBLIC win32_platform hive_registry installer_core gtest)

# The core's tests, against the Windows file system.
add_executable(core_tests ${CORE_TEST_SOURCES})
target_link_libraries(core_tests PRIVATE test_support gtest_main)
target_link_options(core_tests PRIVATE ${STATIC_RUNTIME})

# The ports' contracts, against the Windows layer.
add_executable(win32_contract_tests
  platform/win32/win32_contract_test.cc
  platform/win32/path_guard_test.cc
  platform/win32/folder_handle_test.cc
  platform/win32/win32_registry_test.cc
  platform/copy_pool_test.cc
  platform/contract/file_system_contract.cc
  platform/contract/registry_contract.cc
  platform/contract/record_store_contract.cc
)
target_link_libraries(win32_contract_tests PRIVATE test_support gtest_main)
target_link_options(win32_contract_tests PRIVATE ${STATIC_RUNTIME})

# Reads and answers message boxes and looks at the install window from
# outside, as a person would.
add_executable(box-helper tests/win32/box_helper.cc)
target_link_options(box-helper PRIVATE -municode)
target_link_options(box-helper PRIVATE ${STATIC_RUNTIME})

# A DLL that leaves a mark when loaded, and a probe that loads it the unsafe
# way, to show the planted-DLL test can see a load.
add_library(planted SHARED tests/win32/planted_dll.cc)
set_target_properties(planted PROPERTIES PREFIX "" OUTPUT_NAME "comctl32")
target_link_options(planted PRIVATE ${STATIC_RUNTIME})
add_executable(dll-probe tests/win32/dll_probe.cc)
target_link_options(dll-probe PRIVATE ${STATIC_RUNTIME})

# Holds the record store's run lock as another run would, and reads a
# program's whole exit status, as a deployment tool does.
add_executable(lock-holder tests/win32/lock_holder.cc)
target_link_options(lock-holder PRIVATE -municode ${STATIC_RUNTIME})
add_executable(run-status tests/win32/run_status.cc)
target_link_options(run-status PRIVATE -municode ${STATIC_RUNTIME})
# Formats an event's text from a message file, as Event Viewer does.
add_executable(event-text tests/win32/event_text.cc)
target_link_options(event-text PRIVATE -municode ${STATIC_RUNTIME})

# The content copy's calls alone, which the benchmark times beside the
# program.
add_executable(bare-copy bench/bare_copy.cc)
target_link_libraries(bare-copy PRIVATE win32_platform)
target_link_options(bare-copy PRIVATE -municode ${STATIC_RUNTIME})
# How fast the program hashes.
add_executable(sha256-bench bench/sha256_bench.cc)
target_link_libraries(sha256-bench PRIVATE installer_core)
target_link_options(sha256-bench PRIVATE ${STATIC_RUNTIME})
# The content copy, fresh and again on its stamps: what a reinstall costs
# where the rule lets files stay unread, which Wine's access lists never do.
add_executable(stamped-copy bench/stamped_copy.cc)
target_link_libraries(stamped-copy PRIVATE win32_platform)
target_link_options(stamped-copy PRIVATE -municode ${STATIC_RUNTIME})
