# The Windows build: the whole program (every library but the Vulkan back end
# and the input plug-in), its null GPU plug-in and their tests, cross-built
# with mingw-w64 and run under wine. Debian ships no mingw builds of the
# libraries the program uses, so each comes from what Debian does ship:
# - SDL2, libsodium, libzip, libpng, GNU FriBidi and Dear ImGui's sources from
#   Debian's own source packages, and Mbed TLS for a test server, built by
#   scripts/windows-deps into CORVALE_WINDOWS_DEPS;
# - zlib from Debian's mingw package;
# - googletest from its source in /usr/src/googletest;
# - fmt header-only, stb from its headers, the Vulkan headers as they are;
# - toml++ with its implementation compiled once, in one file;
# - xxHash from its single source, without the x86 dispatcher;
# - SHA-256 from Windows itself (BCrypt), see launcher/install/hash.cpp.
# The Linux headers are never on the include path: each library's folder is
# linked into a folder of the build tree of its own.

set(CORVALE_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/../windows-deps/prefix CACHE PATH
  "The prefix that scripts/windows-deps builds the third-party libraries into")
get_filename_component(CORVALE_WINDOWS_DEPS "${CORVALE_WINDOWS_DEPS}" ABSOLUTE)
if(NOT EXISTS ${CORVALE_WINDOWS_DEPS}/lib/libsodium.a)
  message(FATAL_ERROR "${CORVALE_WINDOWS_DEPS} holds no libraries: run scripts/windows-deps")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CORVALE_WINDOWS_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${CORVALE_WINDOWS_DEPS})

set(deps_include ${CMAKE_BINARY_DIR}/windows-deps/include)
file(MAKE_DIRECTORY ${deps_include})
foreach(entry fmt toml++ xxhash.h stb vulkan vk_video)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${deps_include}/${entry} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${deps_include})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

set(deps_source ${CMAKE_BINARY_DIR}/windows-deps/src)
file(WRITE ${deps_source}/toml.cpp.in "#define TOML_IMPLEMENTATION\n#include <toml++/toml.h>\n")
file(WRITE ${deps_source}/xxhash.c.in
  "#define XXH_STATIC_LINKING_ONLY\n#define XXH_IMPLEMENTATION\n#include <xxhash.h>\n")
# What Debian's libstb holds: the implementations of the headers the program uses.
file(WRITE ${deps_source}/stb.c.in [[
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>
]])
foreach(file toml.cpp xxhash.c stb.c)
  configure_file(${deps_source}/${file}.in ${deps_source}/${file} COPYONLY)
endforeach()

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
add_library(PkgConfig::QEL_XXHASH ALIAS corvale_xxhash)

add_library(corvale_stb STATIC ${deps_source}/stb.c)
target_include_directories(corvale_stb SYSTEM PUBLIC ${deps_include} ${deps_include}/stb)
target_compile_options(corvale_stb PRIVATE -w)

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# SDL2's own configuration names the static library SDL2::SDL2 when it is the
# only one built.
find_package(SDL2 REQUIRED CONFIG)
# The program has its own main.
add_compile_definitions(SDL_MAIN_HANDLED)
# setenv and unsetenv, which the tests use, over the C runtime's calls.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/windows/posix_env.h")
# No thread-local variable of a type with a destructor: this compiler keeps a
# thread's thread-local variables in a block of the heap that it frees before
# their destructors run, which then read and write freed memory
# (qel::platform::ThreadLocal holds such state). The call that a variable's
# first use makes to register its destructor is sent to a function that
# exists nowhere, so that the link fails on the object file that holds one.
add_link_options(-Wl,--wrap=__cxa_thread_atexit)
find_package(libzip REQUIRED CONFIG)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)
target_compile_definitions(PkgConfig::LIBZIP INTERFACE ZIP_STATIC)
add_library(PkgConfig::LIBSODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::LIBSODIUM PROPERTIES
  IMPORTED_LOCATION ${CORVALE_WINDOWS_DEPS}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${CORVALE_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
if(NOT EXISTS ${CORVALE_WINDOWS_DEPS}/lib/libfribidi.a)
  message(FATAL_ERROR "${CORVALE_WINDOWS_DEPS} holds no GNU FriBidi: run scripts/windows-deps")
endif()
add_library(PkgConfig::FRIBIDI STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::FRIBIDI PROPERTIES
  IMPORTED_LOCATION ${CORVALE_WINDOWS_DEPS}/lib/libfribidi.a
  INTERFACE_INCLUDE_DIRECTORIES ${CORVALE_WINDOWS_DEPS}/include/fribidi)
# Mbed TLS: the updater tests' loopback HTTPS server (the Linux one is on OpenSSL).
if(NOT EXISTS ${CORVALE_WINDOWS_DEPS}/lib/libmbedtls.a)
  message(FATAL_ERROR "${CORVALE_WINDOWS_DEPS} holds no Mbed TLS: run scripts/windows-deps")
endif()
add_library(corvale_mbedtls INTERFACE IMPORTED GLOBAL)
target_include_directories(corvale_mbedtls SYSTEM INTERFACE ${CORVALE_WINDOWS_DEPS}/include)
target_link_libraries(corvale_mbedtls INTERFACE ${CORVALE_WINDOWS_DEPS}/lib/libmbedtls.a
  ${CORVALE_WINDOWS_DEPS}/lib/libmbedx509.a ${CORVALE_WINDOWS_DEPS}/lib/libmbedcrypto.a ws2_32 bcrypt advapi32)

# Dear ImGui built as Debian's Makefile builds it: stb's implementations come
# from the stb library, and the SDL2 platform back end is part of it.
set(imgui_source ${CORVALE_WINDOWS_DEPS}/src/imgui)
add_library(corvale_imgui STATIC
  ${imgui_source}/imgui.cpp
  ${imgui_source}/imgui_demo.cpp
  ${imgui_source}/imgui_draw.cpp
  ${imgui_source}/imgui_tables.cpp
  ${imgui_source}/imgui_widgets.cpp
  ${imgui_source}/misc/cpp/imgui_stdlib.cpp
  ${imgui_source}/backends/imgui_impl_sdl.cpp)
target_include_directories(corvale_imgui SYSTEM PUBLIC ${imgui_source})
target_compile_definitions(corvale_imgui PRIVATE
  IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
  IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
target_compile_options(corvale_imgui PRIVATE -w)
target_link_libraries(corvale_imgui PUBLIC corvale_stb PRIVATE SDL2::SDL2)
add_library(PkgConfig::IMGUI ALIAS corvale_imgui)

# The runtime libraries of the compiler are DLLs shared by the program, its
# base library and its plug-ins (one thread library, one C++ library): they
# are copied beside the program, and wine finds them for the tests.
set(CORVALE_MINGW_RUNTIME_DIRS /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
set(CORVALE_MINGW_RUNTIME_DLLS
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
# Every executable and DLL goes to one folder: the base library's DLL is found
# beside whatever loads it.
set(CORVALE_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CORVALE_WINDOWS_BIN})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CORVALE_WINDOWS_BIN})
file(MAKE_DIRECTORY ${CORVALE_WINDOWS_BIN})
file(COPY ${CORVALE_MINGW_RUNTIME_DLLS} DESTINATION ${CORVALE_WINDOWS_BIN})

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
endif()

# Programs of the target system run under wine, with a prefix of their own in
# the build tree (never the user's): the tests and the build's own generator
# of the guest tables. Test lists are read when ctest runs, so that one wine
# server serves the whole run.
find_program(CORVALE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT CORVALE_WINE)
  message(FATAL_ERROR "wine is not installed: the Windows build runs its table generator under wine")
endif()
set(CORVALE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# wine through cmake/wine-run, which keeps the kernel from placing the wine
# loader's heap where the shared user data goes.
set(CORVALE_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CORVALE_WINE})
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env WINEPREFIX=${CORVALE_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  ${CORVALE_WINE_RUN})
# The Vulkan tests' programs: wine's Vulkan reaches the host's loader, which
# reads its environment from the wine process, so lavapipe and the
# validation layer are chosen there (wine lists no layers to the program; the
# layer's messages reach the program's debug messenger).
set(CORVALE_WINE_VULKAN_EMULATOR
  ${CMAKE_COMMAND} -E env WINEPREFIX=${CORVALE_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
  VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation ${CORVALE_WINE_RUN})
set(CORVALE_TEST_DISCOVERY_MODE PRE_TEST)
