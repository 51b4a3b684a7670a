# MIME types by extension, generated at build time from the system's
# maintained media-types list (Debian package media-types: /etc/mime.types).
#
# Included from the root CMakeLists.txt, it adds the generated table to
# orbisle_core; run with `cmake -P` it writes the table.

if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${MIME_TYPES_FILE}" lines)
  set(entries "")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(REGEX MATCHALL "[^ \t]+" tokens "${line}")
    list(LENGTH tokens token_count)
    if(token_count LESS 2)
      continue()
    endif()
    list(POP_FRONT tokens type)
    if(NOT type MATCHES "^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$")
      continue()
    endif()
    foreach(extension IN LISTS tokens)
      string(TOLOWER "${extension}" extension)
      if(NOT extension MATCHES "^[a-z0-9._+-]+$")
        continue()
      endif()
      # The first type listed for an extension wins.
      if(DEFINED "seen_${extension}")
        continue()
      endif()
      set("seen_${extension}" 1)
      string(APPEND entries "    {\"${extension}\", \"${type}\"},\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "No MIME types found in ${MIME_TYPES_FILE}")
  endif()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${MIME_TYPES_FILE} by src/files/mime.cmake; do not edit.\n"
    "#include <cstddef>\n\n"
    "namespace orbisle::mime_table {\n"
    "struct Entry {\n    const char* extension;\n    const char* type;\n};\n"
    "extern const Entry entries[];\nextern const std::size_t entry_count;\n"
    "const Entry entries[] = {\n${entries}};\n"
    "const std::size_t entry_count = ${count};\n"
    "} // namespace orbisle::mime_table\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(ORBISLE_MIME_TYPES_FILE "/etc/mime.types" CACHE FILEPATH "Maintained list of MIME types by extension")
if(NOT EXISTS "${ORBISLE_MIME_TYPES_FILE}")
  message(FATAL_ERROR "${ORBISLE_MIME_TYPES_FILE} is missing: install the media-types package "
                      "or set ORBISLE_MIME_TYPES_FILE to a mime.types file.")
endif()

set(ORBISLE_MIME_TABLE "${CMAKE_BINARY_DIR}/generated/mime_table.cpp")
add_custom_command(
  OUTPUT "${ORBISLE_MIME_TABLE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND "${CMAKE_COMMAND}" "-DMIME_TYPES_FILE=${ORBISLE_MIME_TYPES_FILE}"
          "-DOUTPUT=${ORBISLE_MIME_TABLE}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${ORBISLE_MIME_TYPES_FILE}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Generating the MIME type table"
  VERBATIM)
target_sources(orbisle_core PRIVATE "${ORBISLE_MIME_TABLE}")
