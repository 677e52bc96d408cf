# Boost is used for its header-only smart pointers.
add_library(revaduzor_boost INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The host's /usr/include must stay off the cross compiler's path (it would pull in glibc
  # headers), so the cross build sees Boost through a folder of its own.
  set(cross_include ${PROJECT_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${cross_include})
  if(NOT EXISTS ${cross_include}/boost)
    file(CREATE_LINK /usr/include/boost ${cross_include}/boost SYMBOLIC)
  endif()
  target_include_directories(revaduzor_boost SYSTEM INTERFACE ${cross_include})
else()
  find_package(Boost 1.74 REQUIRED)
  target_link_libraries(revaduzor_boost INTERFACE Boost::headers)
endif()

# The reply DOM on Linux; Windows has MSXML.
if(NOT WIN32)
  find_package(LibXml2 REQUIRED)
endif()

# CLI11 (header-only) for the command-line tool.
add_library(revaduzor_cli11 INTERFACE)
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${cross_include}/CLI)
    file(CREATE_LINK /usr/include/CLI ${cross_include}/CLI SYMBOLIC)
  endif()
  target_include_directories(revaduzor_cli11 SYSTEM INTERFACE ${cross_include})
elseif(NOT EXISTS /usr/include/CLI/CLI.hpp)
  message(FATAL_ERROR "CLI11 is missing: install libcli11-dev (scripts/install-deps.sh)")
endif()

# nlohmann-json (header-only) for the tool's --json output.
add_library(revaduzor_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${cross_include}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${cross_include}/nlohmann SYMBOLIC)
  endif()
  target_include_directories(revaduzor_json SYSTEM INTERFACE ${cross_include})
elseif(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json is missing: install nlohmann-json3-dev (scripts/install-deps.sh)")
endif()
