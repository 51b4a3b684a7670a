# Installation of everything beyond the window's own rules (the command
# host, icons at the usual sizes, the AppStream metainfo, the manual pages,
# the Debian copyright and changelog), and the Debian package built from
# them by CPack: `bash scripts/package.sh`, or `cpack` in the build folder.

if(NOT TARGET orbisle)
  message(STATUS "No window is built: no package")
  return()
endif()

include(GNUInstallDirs)
set(ORBISLE_DATA_DIR "${CMAKE_SOURCE_DIR}/data")
set(ORBISLE_PACKAGE_BUILD_DIR "${CMAKE_BINARY_DIR}/package-data")
set(ORBISLE_APP_ID app.orbisle.companion)

set(ORBISLE_PACKAGE_MAINTAINER "Orbisle Companion developers <packages@orbisle.invalid>"
    CACHE STRING "Maintainer field of the Debian package: name <email>")

# The newest release in the metainfo is this version's release; its date
# dates the Debian changelog, so a release is described in one place.
set(ORBISLE_METAINFO "${ORBISLE_DATA_DIR}/${ORBISLE_APP_ID}.metainfo.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORBISLE_METAINFO}")
file(READ "${ORBISLE_METAINFO}" _metainfo)
if(NOT _metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9]+)-([0-9]+)-([0-9]+)\"")
  message(FATAL_ERROR "${ORBISLE_METAINFO} lists no release")
endif()
set(_release_version "${CMAKE_MATCH_1}")
math(EXPR _year "${CMAKE_MATCH_2}")
math(EXPR _month "${CMAKE_MATCH_3}")
math(EXPR _day "${CMAKE_MATCH_4}")
if(NOT _release_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest release in ${ORBISLE_METAINFO} is ${_release_version}, "
                      "the project's version is ${PROJECT_VERSION}: describe the release there")
endif()
# RFC 2822 date of that day; the weekday by Sakamoto's method.
set(_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR _index "${_month} - 1")
list(GET _offsets ${_index} _offset)
set(_y ${_year})
if(_month LESS 3)
  math(EXPR _y "${_y} - 1")
endif()
math(EXPR _weekday "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_offset} + ${_day}) % 7")
set(_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _weekdays ${_weekday} _weekday_name)
list(GET _months ${_index} _month_name)
set(ORBISLE_RELEASE_DATE_RFC2822 "${_weekday_name}, ${_day} ${_month_name} ${_year} 00:00:00 +0000")

# Icons: PNGs at the usual sizes drawn from the one SVG at build time.
find_program(ORBISLE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ORBISLE_GZIP gzip REQUIRED)
set(ORBISLE_ICON_SIZES 16 24 32 48 64 128 256 512)
set(ORBISLE_ICON_SVG "${ORBISLE_DATA_DIR}/${ORBISLE_APP_ID}.svg")
set(_package_files)
foreach(size ${ORBISLE_ICON_SIZES})
  set(png "${ORBISLE_PACKAGE_BUILD_DIR}/icons/${size}x${size}/${ORBISLE_APP_ID}.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${ORBISLE_PACKAGE_BUILD_DIR}/icons/${size}x${size}"
    COMMAND "${ORBISLE_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${ORBISLE_ICON_SVG}"
    DEPENDS "${ORBISLE_ICON_SVG}"
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND _package_files "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# Manual pages and the Debian changelog are installed compressed, as
# Debian's policy asks; -n keeps the output the same from build to build.
set(CPACK_PACKAGE_NAME orbisle)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${ORBISLE_PACKAGE_MAINTAINER}")
configure_file("${ORBISLE_DATA_DIR}/debian/changelog.in" "${ORBISLE_PACKAGE_BUILD_DIR}/changelog.Debian" @ONLY)
set(_gzip_sources "${ORBISLE_PACKAGE_BUILD_DIR}/changelog.Debian")
foreach(page orbisle orbisle-host)
  list(APPEND _gzip_sources "${ORBISLE_DATA_DIR}/man/${page}.1")
endforeach()
foreach(source ${_gzip_sources})
  get_filename_component(name "${source}" NAME)
  set(gz "${ORBISLE_PACKAGE_BUILD_DIR}/${name}.gz")
  add_custom_command(
    OUTPUT "${gz}"
    COMMAND "${ORBISLE_GZIP}" -9 -n -c "${source}" > "${gz}"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND _package_files "${gz}")
endforeach()
add_custom_target(orbisle_package_data ALL DEPENDS ${_package_files})
# Everything the package holds, for building just that.
add_custom_target(orbisle_package_contents)
add_dependencies(orbisle_package_contents orbisle orbisle-host orbisle_package_data)

install(TARGETS orbisle-host RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ORBISLE_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${ORBISLE_PACKAGE_BUILD_DIR}/orbisle.1.gz" "${ORBISLE_PACKAGE_BUILD_DIR}/orbisle-host.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${ORBISLE_DATA_DIR}/debian/copyright" "${ORBISLE_PACKAGE_BUILD_DIR}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "Orbisle Companion developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a local folder in step with WordPress media libraries")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orbisle Companion keeps a folder on your computer in step with the media\n"
    "library of one or more WordPress sites running the Orbisle plugin. It\n"
    "downloads WordPress media, uploads files added to the folder, replaces\n"
    "changed files, mirrors the WordPress trash, edits alternative text,\n"
    "caption and description, and keeps a searchable activity log.\n"
    "Application passwords are kept in the Secret Service.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries, besides the programs WebKit
# runs to sandbox the page's web process; the Secret Service that keeps
# application passwords is recommended, as any provider of it will do.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnome-keyring)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# cpack packs what is built instead of first building everything (every
# test and benchmark): scripts/package.sh builds before packing, and the
# package test only reads the built tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
