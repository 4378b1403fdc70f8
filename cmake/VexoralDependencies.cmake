# Every package comes from Debian 12 (scripts/install-deps); nothing is downloaded.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)

if(VX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VX_BUILD_BENCH AND NOT VX_SANITIZE)
  find_package(benchmark REQUIRED)
endif()

if(NOT VX_CORE_ONLY)
  find_package(Vulkan REQUIRED)
  find_package(VulkanMemoryAllocator CONFIG REQUIRED)
  find_package(Freetype REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
  find_program(GLSLC glslc REQUIRED)
endif()

# Voro++ ships neither a pkg-config nor a CMake file.
find_path(VORO_INCLUDE_DIR voro++.hh PATH_SUFFIXES voro++)
find_library(VORO_LIBRARY voro++)
if(VORO_INCLUDE_DIR AND VORO_LIBRARY)
  add_library(Voro::voro UNKNOWN IMPORTED)
  set_target_properties(Voro::voro PROPERTIES
    IMPORTED_LOCATION ${VORO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VORO_INCLUDE_DIR})
endif()
