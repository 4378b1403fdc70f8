function(vx_add_layer_dir layer)
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/${layer}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/src/${layer} ${CMAKE_BINARY_DIR}/src/${layer})
  endif()
endfunction()

# Warnings for our own code only; packages are included as system headers.
function(vx_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
    -Wno-missing-field-initializers)
  if(VX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vx_add_library(NAME <target> [EXCLUDE <regex>] [DIRS <subdirs relative to this folder>])
# A static library of every .cpp below the current folder (subfolders that hold a
# CMakeLists.txt of their own are left out).
function(vx_add_library)
  cmake_parse_arguments(ARG "" "NAME;EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(n IN LISTS nested)
    get_filename_component(ndir ${n} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${ndir}/")
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # A layer still being written may hold headers only.
    set(sources ${CMAKE_BINARY_DIR}/vx_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  vx_target_warnings(${ARG_NAME})
endfunction()

# vx_add_test_suite(NAME <exe> LIBS <libs...> [LABELS <labels...>])
# One test executable of every *.cpp below the current folder.
function(vx_add_test_suite)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${ARG_NAME} PRIVATE
    VX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VX_PROGRAM_DIR="${VX_BIN_DIR}")
  vx_target_warnings(${ARG_NAME})
  # Parameterised cases are named by their tables; the printed values would only add bytes to the names.
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(vx_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  vx_target_warnings(${ARG_NAME})
endfunction()
