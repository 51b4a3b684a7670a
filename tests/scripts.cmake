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
  add_executable(orbisle-test-no-namespaces window/no_namespaces.cpp)
  add_executable(orbisle-test-file-manager window/file_manager.cpp)
  target_link_libraries(orbisle-test-file-manager PRIVATE PkgConfig::GTK3)
  add_executable(orbisle-test-report-server window/report_server.cpp)
  pkg_check_modules(ORBISLE_REPORT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(orbisle-test-report-server PRIVATE PkgConfig::ORBISLE_REPORT_HTTPLIB Threads::Threads)

  # The program itself with a probe page embedded in place of the real one.
  set(ORBISLE_PROBE_PAGE "${CMAKE_CURRENT_BINARY_DIR}/generated/probe_page.cpp")
  file(GLOB ORBISLE_PROBE_PAGE_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/window/probe_page/*")
  add_custom_command(
    OUTPUT "${ORBISLE_PROBE_PAGE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
    COMMAND "${CMAKE_COMMAND}" "-DPAGE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/window/probe_page"
            "-DOUTPUT=${ORBISLE_PROBE_PAGE}" -P "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
    DEPENDS ${ORBISLE_PROBE_PAGE_FILES} "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
    COMMENT "Embedding the probe page"
    VERBATIM)
  add_executable(orbisle-window-probe ${CMAKE_SOURCE_DIR}/src/window/main_window.cpp ${ORBISLE_WINDOW_SOURCES}
                 "${ORBISLE_PROBE_PAGE}")
  target_link_libraries(orbisle-window-probe PRIVATE orbisle_shell PkgConfig::GTK3 PkgConfig::WEBKITGTK)

  # And with the small page of builds without Node.js.
  set(ORBISLE_FALLBACK_PAGE "${CMAKE_CURRENT_BINARY_DIR}/generated/fallback_page.cpp")
  file(GLOB ORBISLE_FALLBACK_PAGE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/window/fallback_page/*")
  add_custom_command(
    OUTPUT "${ORBISLE_FALLBACK_PAGE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
    COMMAND "${CMAKE_COMMAND}" "-DPAGE_DIR=${CMAKE_SOURCE_DIR}/src/window/fallback_page"
            "-DOUTPUT=${ORBISLE_FALLBACK_PAGE}" -P "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
    DEPENDS ${ORBISLE_FALLBACK_PAGE_FILES} "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
    COMMENT "Embedding the fallback page"
    VERBATIM)
  add_executable(orbisle-window-fallback ${CMAKE_SOURCE_DIR}/src/window/main_window.cpp ${ORBISLE_WINDOW_SOURCES}
                 "${ORBISLE_FALLBACK_PAGE}")
  target_link_libraries(orbisle-window-fallback PRIVATE orbisle_shell PkgConfig::GTK3 PkgConfig::WEBKITGTK)

  set(ORBISLE_WINDOW_TEST_HELPERS
      orbisle-test-screenshot orbisle-test-drag-source orbisle-test-seed-site orbisle-test-close-window
      orbisle-test-report-server orbisle-test-no-namespaces orbisle-test-file-manager orbisle-window-probe
      orbisle-window-fallback)
  foreach(helper ${ORBISLE_WINDOW_TEST_HELPERS})
    target_compile_options(${helper} PRIVATE ${ORBISLE_WARNINGS})
  endforeach()

  add_test(NAME window_install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/install.sh ${CMAKE_BINARY_DIR})

  if(ORBISLE_XVFB_RUN AND ORBISLE_XDOTOOL AND ORBISLE_DBUS_RUN_SESSION)
    # drop.sh: a file dropped on the real page lands in the sync folder.
    # single_instance.sh: one program per data folder.
    # fallback.sh: the page of builds without Node.js imports a drop too.
    foreach(script smoke startup_failure probe drop single_instance fallback)
      add_test(NAME window_${script}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/run.sh ${script}
                       $<TARGET_FILE:orbisle> $<TARGET_FILE_DIR:orbisle-test-screenshot>
                       ${CMAKE_CURRENT_BINARY_DIR}/window-output)
      # One X server at a time keeps display numbers and timing predictable.
      set_tests_properties(window_${script} PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb)
    endforeach()
    # The same window where WebKit's sandbox cannot run: started under a
    # filter that refuses new namespaces, it shows the page without one.
    foreach(script smoke probe)
      add_test(NAME window_${script}_without_sandbox
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window/run.sh ${script}
                       $<TARGET_FILE:orbisle> $<TARGET_FILE_DIR:orbisle-test-screenshot>
                       ${CMAKE_CURRENT_BINARY_DIR}/window-output)
      set_tests_properties(window_${script}_without_sandbox PROPERTIES
                           TIMEOUT 180 RESOURCE_LOCK xvfb ENVIRONMENT ORBISLE_WINDOW_TEST_VARIANT=without_sandbox)
    endforeach()
  else()
    message(WARNING "xvfb-run, xdotool or dbus-run-session missing: the window tests are not registered")
  endif()
endif()
