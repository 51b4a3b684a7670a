# Tests that are scripts. The window tests start the real program under Xvfb
# in a private D-Bus session with fresh home and XDG folders.

if(TARGET orbisle)
  find_program(ORBISLE_XVFB_RUN xvfb-run)
  find_program(ORBISLE_XDOTOOL xdotool)
  find_program(ORBISLE_DBUS_RUN_SESSION dbus-run-session)

  # Helpers of the window tests: a screenshot taker, a drag source, a store
  # seeder and a polite window closer.
  add_executable(orbisle-test-screenshot window/screenshot.cpp)
  target_link_libraries(orbisle-test-screenshot PRIVATE PkgConfig::GTK3)
  add_executable(orbisle-test-drag-source window/drag_source.cpp)
  target_link_libraries(orbisle-test-drag-source PRIVATE PkgConfig::GTK3)
  add_executable(orbisle-test-seed-site window/seed_site.cpp)
  target_link_libraries(orbisle-test-seed-site PRIVATE orbisle_core)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(orbisle-test-close-window window/close_window.cpp)
  target_link_libraries(orbisle-test-close-window PRIVATE PkgConfig::X11)
  set(ORBISLE_WINDOW_TEST_HELPERS
      orbisle-test-screenshot orbisle-test-drag-source orbisle-test-seed-site orbisle-test-close-window)
  foreach(helper ${ORBISLE_WINDOW_TEST_HELPERS})
    target_compile_options(${helper} PRIVATE ${ORBISLE_WARNINGS})
  endforeach()

  if(ORBISLE_XVFB_RUN AND ORBISLE_XDOTOOL AND ORBISLE_DBUS_RUN_SESSION)
    foreach(script smoke startup_failure)
      add_test(NAME window_${script}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/run.sh ${script}
                       $<TARGET_FILE:orbisle> $<TARGET_FILE_DIR:orbisle-test-screenshot>
                       ${CMAKE_CURRENT_BINARY_DIR}/window-output)
      # One X server at a time keeps display numbers and timing predictable.
      set_tests_properties(window_${script} PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb)
    endforeach()
  else()
    message(WARNING "xvfb-run, xdotool or dbus-run-session missing: the window tests are not registered")
  endif()
endif()
