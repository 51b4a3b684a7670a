# Regression run of the fuzz targets over their committed corpora, as ctest
# tests. The targets are built with the program's compiler against the core
# library already built, and a small driver feeds every corpus file once.
# Fuzzing itself (clang 16, libFuzzer, sanitizers) is fuzz/run.sh.
#
# Included from tests/CMakeLists.txt.

get_filename_component(ORBISLE_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
file(GLOB ORBISLE_FUZZ_TARGETS CONFIGURE_DEPENDS ${ORBISLE_FUZZ_DIR}/fuzz_*.cpp)
foreach(src ${ORBISLE_FUZZ_TARGETS})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" corpus ${name})
  add_executable(${name}_replay ${src} ${ORBISLE_FUZZ_DIR}/replay_main.cpp)
  target_compile_options(${name}_replay PRIVATE ${ORBISLE_WARNINGS})
  target_link_libraries(${name}_replay PRIVATE orbisle_core)
  add_test(NAME fuzz_corpus_${corpus}
           COMMAND ${name}_replay ${ORBISLE_FUZZ_DIR}/corpus/${corpus})
  set_tests_properties(fuzz_corpus_${corpus} PROPERTIES TIMEOUT 120)
endforeach()
