# The page (ui/), built by the build like any other part, so that the
# window and the page's tests always get the page as its sources are now and
# Ninja redoes only what a change needs:
#   - `npm ci` when ui/package.json or ui/package-lock.json changed since the
#     last install (a stamp inside ui/node_modules, which `npm ci` replaces
#     whole, so a deleted or hand-made node_modules is installed again);
#   - the bundle (Vite, into ui/dist) when a page file changed: target
#     orbisle_page, which the window embeds;
#   - the type check (tsc -b) when a page file changed: target
#     orbisle_page_typecheck, part of the full build but not of the window's,
#     so a start after an edit waits only for the bundle.
# With ORBISLE_BUILD_PAGE off, nothing here runs and the window embeds its
# small fallback page.

option(ORBISLE_BUILD_PAGE "Build the page (ui/) with Node.js and npm and embed it in the window" ON)
if(NOT ORBISLE_BUILD_PAGE)
  return()
endif()

set(ORBISLE_UI_DIR "${CMAKE_SOURCE_DIR}/ui")
set(ORBISLE_PAGE_BUILD_DIR "${ORBISLE_UI_DIR}/dist")

find_program(ORBISLE_NODE node)
find_program(ORBISLE_NPM npm)
if(NOT ORBISLE_NODE OR NOT ORBISLE_NPM)
  message(FATAL_ERROR "Building the page needs Node.js and npm (Debian packages nodejs and npm), "
                      "or configure with -DORBISLE_BUILD_PAGE=OFF for the window's small fallback page")
endif()
# Vite's own floor; an older Node.js fails deep inside the bundler instead.
execute_process(COMMAND "${ORBISLE_NODE}" --version OUTPUT_VARIABLE _node_version
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _node_status)
string(REGEX REPLACE "^v" "" _node_version "${_node_version}")
if(NOT _node_status EQUAL 0 OR _node_version VERSION_LESS 20.19
   OR (_node_version VERSION_GREATER_EQUAL 21 AND _node_version VERSION_LESS 22.12))
  message(FATAL_ERROR "Building the page needs Node.js 20.19 or newer (22.12 or newer in the 22 line); "
                      "${ORBISLE_NODE} is version '${_node_version}'")
endif()

# Every file of the page but what the build and the tests write. The folders
# below ui/ are globbed one by one so node_modules is never walked. Those the
# install, the bundling and the browser tests create are made now, so ui/
# lists the same entries after a build or a test run as before and the next
# build does not configure again.
foreach(made node_modules dist test-results)
  file(MAKE_DIRECTORY "${ORBISLE_UI_DIR}/${made}")
endforeach()
file(GLOB _ui_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${ORBISLE_UI_DIR}/*")
set(ORBISLE_PAGE_SOURCES)
foreach(entry ${_ui_entries})
  get_filename_component(name "${entry}" NAME)
  if(name MATCHES "^(node_modules|dist|test-results)$" OR name MATCHES "\\.md$")
    continue()
  endif()
  if(IS_DIRECTORY "${entry}")
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${entry}/*")
    list(APPEND ORBISLE_PAGE_SOURCES ${_files})
  else()
    list(APPEND ORBISLE_PAGE_SOURCES "${entry}")
  endif()
endforeach()

set(ORBISLE_PAGE_INSTALLED "${ORBISLE_UI_DIR}/node_modules/.orbisle-installed")
add_custom_command(
  OUTPUT "${ORBISLE_PAGE_INSTALLED}"
  COMMAND "${ORBISLE_NPM}" ci --no-audit --no-fund
  COMMAND "${CMAKE_COMMAND}" -E touch "${ORBISLE_PAGE_INSTALLED}"
  DEPENDS "${ORBISLE_UI_DIR}/package.json" "${ORBISLE_UI_DIR}/package-lock.json"
  WORKING_DIRECTORY "${ORBISLE_UI_DIR}"
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

set(ORBISLE_PAGE_BUNDLED "${CMAKE_BINARY_DIR}/page/bundled.stamp")
add_custom_command(
  OUTPUT "${ORBISLE_PAGE_BUNDLED}"
  COMMAND "${ORBISLE_NODE}" node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND "${CMAKE_COMMAND}" -E touch "${ORBISLE_PAGE_BUNDLED}"
  DEPENDS "${ORBISLE_PAGE_INSTALLED}" ${ORBISLE_PAGE_SOURCES}
  WORKING_DIRECTORY "${ORBISLE_UI_DIR}"
  COMMENT "Bundling the page into ui/dist"
  VERBATIM)
add_custom_target(orbisle_page ALL DEPENDS "${ORBISLE_PAGE_BUNDLED}")

set(ORBISLE_PAGE_CHECKED "${CMAKE_BINARY_DIR}/page/typechecked.stamp")
add_custom_command(
  OUTPUT "${ORBISLE_PAGE_CHECKED}"
  COMMAND "${ORBISLE_NODE}" node_modules/typescript/bin/tsc -b
  COMMAND "${CMAKE_COMMAND}" -E touch "${ORBISLE_PAGE_CHECKED}"
  DEPENDS "${ORBISLE_PAGE_INSTALLED}" ${ORBISLE_PAGE_SOURCES}
  WORKING_DIRECTORY "${ORBISLE_UI_DIR}"
  COMMENT "Type-checking the page"
  VERBATIM)
add_custom_target(orbisle_page_typecheck ALL DEPENDS "${ORBISLE_PAGE_CHECKED}")
