# The Debian package: built by CPack from this build tree and checked as a
# user's system would see it (lintian, the desktop entry and metainfo
# validators, apt's resolver, and the extracted program under Xvfb).

if(TARGET orbisle_package_contents AND TARGET orbisle-test-screenshot)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE_DIR:orbisle-test-screenshot> ${CMAKE_CURRENT_BINARY_DIR}/package-output)
  # It starts the window under Xvfb like the window tests, one X server at a time.
  set_tests_properties(package_deb PROPERTIES TIMEOUT 900 RESOURCE_LOCK xvfb)
endif()
