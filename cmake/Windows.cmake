# The Windows build: the base layers (runtime/base, os, launcher/common and
# launcher/install) and their tests, cross-built with mingw-w64 and run under
# wine. Debian ships no mingw builds of the libraries these layers use, so each
# comes by the cheapest honest route from what Debian does ship:
# - googletest from its source in /usr/src/googletest;
# - fmt header-only;
# - toml++ with its implementation compiled once, in one file;
# - xxHash from its single source, without the x86 dispatcher;
# - SHA-256 from Windows itself (BCrypt), see launcher/install/hash.cpp.
# The Linux headers are never on the include path: each library's folder is
# linked into a folder of the build tree of its own.

set(deps_include ${CMAKE_BINARY_DIR}/windows-deps/include)
file(MAKE_DIRECTORY ${deps_include})
foreach(entry fmt toml++ xxhash.h)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${deps_include}/${entry} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${deps_include})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

set(deps_source ${CMAKE_BINARY_DIR}/windows-deps/src)
file(WRITE ${deps_source}/toml.cpp.in "#define TOML_IMPLEMENTATION\n#include <toml++/toml.h>\n")
file(WRITE ${deps_source}/xxhash.c.in
  "#define XXH_STATIC_LINKING_ONLY\n#define XXH_IMPLEMENTATION\n#include <xxhash.h>\n")
configure_file(${deps_source}/toml.cpp.in ${deps_source}/toml.cpp COPYONLY)
configure_file(${deps_source}/xxhash.c.in ${deps_source}/xxhash.c COPYONLY)

add_library(corvale_tomlplusplus STATIC ${deps_source}/toml.cpp)
target_include_directories(corvale_tomlplusplus SYSTEM PUBLIC ${deps_include})
target_compile_definitions(corvale_tomlplusplus PUBLIC TOML_HEADER_ONLY=0 TOML_EXCEPTIONS=1)
target_compile_options(corvale_tomlplusplus PRIVATE -w)
add_library(tomlplusplus::tomlplusplus ALIAS corvale_tomlplusplus)

enable_language(C)
add_library(corvale_xxhash STATIC ${deps_source}/xxhash.c)
target_include_directories(corvale_xxhash SYSTEM PUBLIC ${deps_include})
target_compile_options(corvale_xxhash PRIVATE -w)
add_library(PkgConfig::LIBXXHASH ALIAS corvale_xxhash)

find_package(Threads REQUIRED)

if(CORVALE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest's own build names its targets GTest::gtest, GTest::gmock...
  foreach(lib gtest gmock gtest_main)
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
  enable_testing()
  include(GoogleTest)

  # Tests run under wine, with a prefix of their own in the build tree (never
  # the user's). Test lists are read when ctest runs, so that building needs no
  # wine and one wine server serves the whole run.
  find_program(CORVALE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(CORVALE_WINE)
    set(CORVALE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CORVALE_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${CORVALE_WINE})
  else()
    message(WARNING "wine is not installed: the Windows tests are built but cannot run here")
  endif()
  set(CORVALE_TEST_DISCOVERY_MODE PRE_TEST)
endif()

include(cmake/Corvale.cmake)

add_subdirectory(runtime/base)
add_subdirectory(os)
# The title's path helpers, which the launcher's base uses.
add_library(corvale_path_helpers STATIC title/hooks/path_helpers.cpp)
target_include_directories(corvale_path_helpers PUBLIC ${PROJECT_SOURCE_DIR})
add_subdirectory(launcher)
