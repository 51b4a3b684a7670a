# The fake plugin server lives in the test support library and also runs as a
# stand-alone program for the page's browser tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(orbisle_test_support PUBLIC PkgConfig::HTTPLIB)

add_executable(fake-plugin-server ${CMAKE_CURRENT_LIST_DIR}/fake_plugin_server_main.cc)
target_compile_options(fake-plugin-server PRIVATE ${ORBISLE_WARNINGS})
target_link_libraries(fake-plugin-server PRIVATE orbisle_test_support)
set_target_properties(fake-plugin-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# The tests of the fake and of the host run those programs as child
# processes; the test targets exist only once this folder is fully read.
function(orbisle_support_program_dependencies)
  if(TARGET test_support)
    add_dependencies(test_support fake-plugin-server)
  endif()
  if(TARGET test_connection)
    add_dependencies(test_connection orbisle-host)
  endif()
endfunction()
cmake_language(DEFER CALL orbisle_support_program_dependencies)
