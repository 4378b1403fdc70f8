# The fuzz targets of tests/fuzz. With VX_FUZZ each is a libFuzzer binary over core
# libraries built with coverage and sanitizers; without it each is a plain executable
# whose main feeds it files, so the normal build replays the kept inputs.
if(VX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VX_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(VX_SANITIZE OR VX_SANITIZE_THREAD)
    message(FATAL_ERROR "VX_FUZZ brings its own sanitizers")
  endif()
  # The fuzzed entries live in the core layers; tests and benchmarks would only slow the build.
  set(VX_CORE_ONLY ON)
  set(VX_BUILD_TESTS OFF)
  set(VX_BUILD_BENCH OFF)
  # g++'s warning set is the one kept clean; clang's extra findings are not build errors here.
  set(VX_WERROR OFF)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -Wno-unknown-warning-option)
  add_link_options(-fsanitize=address,undefined)
endif()

# vx_add_fuzz_target(NAME <name> SOURCE <file.cpp> LIBS <libs...> [DEFINES <defs...>])
# Builds fuzz_<name>; in the normal build also a ctest test that replays tests/data,
# tests/fuzz/seeds, the default settings files and tests/fuzz/regressions through it.
function(vx_add_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "LIBS;DEFINES" ${ARGN})
  set(target fuzz_${ARG_NAME})
  if(VX_FUZZ)
    add_executable(${target} ${ARG_SOURCE})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  vx_target_warnings(${target})
  if(NOT VX_FUZZ)
    add_test(NAME fuzz.replay.${ARG_NAME}
      COMMAND ${target} ${CMAKE_SOURCE_DIR}/tests/data ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds
              ${CMAKE_SOURCE_DIR}/resources/Config ${CMAKE_SOURCE_DIR}/tests/fuzz/regressions)
    set_tests_properties(fuzz.replay.${ARG_NAME} PROPERTIES LABELS core TIMEOUT 300)
  endif()
endfunction()
