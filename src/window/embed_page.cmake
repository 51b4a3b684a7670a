cmake_minimum_required(VERSION 3.25)

# Turns every file of the built page into one generated C++ source, so the
# window serves the page from memory and reads nothing from disk.
#
# Run as: cmake -DPAGE_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_page.cmake

if(NOT IS_DIRECTORY "${PAGE_DIR}")
  message(FATAL_ERROR "No page to embed: ${PAGE_DIR} is not a folder")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "No index.html in ${PAGE_DIR}")
endif()

string(REPEAT "\\\\x.." 32 line_pattern)
set(arrays "")
set(table "")
set(index 0)
foreach(relative IN LISTS files)
  file(READ "${PAGE_DIR}/${relative}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # One string literal of \x escapes, 32 bytes a line (CMake's expressions
  # have no {n}): the compiler reads a literal far faster than a list of as
  # many numbers. Its closing NUL is not part of the file.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(REGEX REPLACE "(${line_pattern})" "\\1\"\n\"" bytes "${bytes}")
  string(APPEND arrays "const unsigned char file_${index}[${size} + 1] =\n\"${bytes}\";\n")
  # Paths are plain file names from the build; escape what C++ would not take.
  string(REPLACE "\\" "\\\\" path_literal "/${relative}")
  string(REPLACE "\"" "\\\"" path_literal "${path_literal}")
  string(APPEND table "    {\"${path_literal}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content
"// Generated from ${PAGE_DIR} by src/window/embed_page.cmake; do not edit.
#include \"window/shell_assets.hpp\"

namespace orbisle {

namespace {
${arrays}
const EmbeddedAsset assets[] = {
${table}};

} // namespace

std::span<const EmbeddedAsset> embedded_page()
{
    return assets;
}

} // namespace orbisle
")

# Leave an unchanged source alone so nothing recompiles needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
