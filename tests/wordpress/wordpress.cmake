# End-to-end tests against a real WordPress: one ctest test that starts the
# test bed (tests/wordpress/bed.sh), runs every case of test_wordpress in it
# and stops the bed. The cases share the one site, so they run one by one.
add_executable(test_wordpress ${CMAKE_CURRENT_LIST_DIR}/wordpress_e2e.cpp)
target_compile_options(test_wordpress PRIVATE ${ORBISLE_WARNINGS})
target_link_libraries(test_wordpress PRIVATE orbisle_test_support GTest::gtest_main)
add_dependencies(test_wordpress orbisle-host)
add_test(NAME wordpress_e2e
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bed.sh run $<TARGET_FILE:test_wordpress>)
set_tests_properties(wordpress_e2e PROPERTIES TIMEOUT 900)
