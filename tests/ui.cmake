# The page's own tests, run by ctest beside the C++ ones: Vitest for the
# pure helpers, and the browser tests (Chromium through Playwright) against
# the built page, the real command host and the fake plugin server.
find_program(NPM_EXECUTABLE npm)
if(NPM_EXECUTABLE AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  add_test(NAME ui_unit COMMAND ${NPM_EXECUTABLE} test --prefix ${CMAKE_SOURCE_DIR}/ui)
  add_test(NAME ui_e2e COMMAND ${NPM_EXECUTABLE} run e2e --prefix ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(ui_e2e PROPERTIES
    ENVIRONMENT "ORBISLE_HOST=$<TARGET_FILE:orbisle-host>;FAKE_PLUGIN=${CMAKE_BINARY_DIR}/tests/fake-plugin-server"
    TIMEOUT 900
    RUN_SERIAL TRUE)
  set_tests_properties(ui_unit PROPERTIES TIMEOUT 300)
endif()
