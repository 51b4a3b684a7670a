# The desktop window: build/orbisle, GTK 3 with WebKitGTK (API 4.1), the page
# embedded at build time, and the desktop entry and icon for installation.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# The page that cmake/page.cmake bundles into ui/dist, or the small fallback
# page that lists the sites when the page is not built. The embedding step
# reads the folder when it runs, so it depends on the bundle's stamp.
if(ORBISLE_BUILD_PAGE)
  set(ORBISLE_PAGE_DIR "${ORBISLE_PAGE_BUILD_DIR}")
  set(ORBISLE_PAGE_FILES "${ORBISLE_PAGE_BUNDLED}")
else()
  set(ORBISLE_PAGE_DIR "${CMAKE_SOURCE_DIR}/src/window/fallback_page")
  file(GLOB_RECURSE ORBISLE_PAGE_FILES CONFIGURE_DEPENDS "${ORBISLE_PAGE_DIR}/*")
endif()
message(STATUS "Embedding the page from ${ORBISLE_PAGE_DIR}")

set(ORBISLE_EMBEDDED_PAGE "${CMAKE_BINARY_DIR}/generated/embedded_page.cpp")
add_custom_command(
  OUTPUT "${ORBISLE_EMBEDDED_PAGE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND "${CMAKE_COMMAND}" "-DPAGE_DIR=${ORBISLE_PAGE_DIR}" "-DOUTPUT=${ORBISLE_EMBEDDED_PAGE}"
          -P "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
  DEPENDS ${ORBISLE_PAGE_FILES} "${CMAKE_SOURCE_DIR}/src/window/embed_page.cmake"
  COMMENT "Embedding the page"
  VERBATIM)

file(GLOB ORBISLE_WINDOW_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/window/window_*.cpp")
orbisle_platform_sources(ORBISLE_WINDOW_SOURCES)
add_executable(orbisle src/window/main_window.cpp ${ORBISLE_WINDOW_SOURCES} "${ORBISLE_EMBEDDED_PAGE}")
target_compile_options(orbisle PRIVATE ${ORBISLE_WARNINGS})
target_link_libraries(orbisle PRIVATE orbisle_shell PkgConfig::GTK3 PkgConfig::WEBKITGTK)

include(GNUInstallDirs)
install(TARGETS orbisle RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/data/app.orbisle.companion.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/data/app.orbisle.companion.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
