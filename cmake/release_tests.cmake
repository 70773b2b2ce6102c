# The release (tools/release.sh) made twice from this tree by one fixture,
# once signed with a throwaway certificate and once without, then checked:
# the two builds are the same bytes, the signatures verify and break with one
# byte changed, the unsigned release says so, the resources read back, and
# the signed program installs under Wine. Where a tool is missing, each
# reports as skipped.
set(RELEASE_DIR ${CMAKE_BINARY_DIR}/release-test)
set(RELEASE_TESTS ${CMAKE_SOURCE_DIR}/tests/release)

add_test(NAME release_build
  COMMAND bash ${RELEASE_TESTS}/build_twice.sh ${RELEASE_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(release_build PROPERTIES FIXTURES_SETUP release TIMEOUT 2400)

add_test(NAME release_reproducible COMMAND bash ${RELEASE_TESTS}/check_reproducible.sh ${RELEASE_DIR})
add_test(NAME release_signature COMMAND bash ${RELEASE_TESTS}/check_signature.sh ${RELEASE_DIR})
add_test(NAME release_unsigned COMMAND bash ${RELEASE_TESTS}/check_unsigned.sh ${RELEASE_DIR})
add_test(NAME release_dist COMMAND bash ${RELEASE_TESTS}/check_dist.sh ${RELEASE_DIR})
add_test(NAME release_resources
  COMMAND bash ${RELEASE_TESTS}/check_resources.sh ${RELEASE_DIR} ${PROJECT_VERSION})
set(RELEASE_CHECKS release_reproducible release_signature release_unsigned release_dist
  release_resources)
set_tests_properties(${RELEASE_CHECKS} PROPERTIES FIXTURES_REQUIRED release)

# The signed program under Wine, in the Wine tests' world and registry.
if(TEST wine_setup)
  add_test(NAME release_wine_install
    COMMAND bash ${RELEASE_TESTS}/wine_install.sh ${RELEASE_DIR} ${WINE_DIR}
            ${WINDOWS64_DIR}/box-helper.exe)
  set_tests_properties(release_wine_install PROPERTIES FIXTURES_REQUIRED "wine;release"
    RESOURCE_LOCK wine_registry TIMEOUT 600)
else()
  add_test(NAME release_wine_install
    COMMAND sh -c "echo 'skipped: Wine, Xvfb or mingw-w64 is not installed'; exit 77")
endif()
set_tests_properties(release_build ${RELEASE_CHECKS} release_wine_install PROPERTIES
  SKIP_RETURN_CODE 77)
