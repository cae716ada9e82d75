# Shared build helpers.

# corvale_test(<name> LABEL <label> [RESOURCE_LOCK <lock>] [RESOURCES <resource>]
#              [ENVIRONMENT <VAR=value>] SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable registered with CTest under the given label; tests
# of executables that name the same lock never run at the same time, and each
# of their tests takes one slot of a RESOURCES resource while it runs (the
# test presets give each resource's slots: cmake/test-resources.json).
# ENVIRONMENT is set for each of its tests.
function(corvale_test name)
  cmake_parse_arguments(T "" "LABEL;RESOURCE_LOCK;RESOURCES;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVALE_BUILD_TESTS)
    return()
  endif()
  # A test without its area's label is skipped by every `ctest -L` run.
  if(NOT T_LABEL)
    message(FATAL_ERROR "corvale_test(${name}): no LABEL given")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test program's own sources (cases and fixtures) are optimised less than
  # the code they test, which keeps its build's optimisation: they compile in
  # about two thirds of the time and run alike.
  if(CORVALE_TEST_OPTIMIZATION AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE ${CORVALE_TEST_OPTIMIZATION})
  endif()
  # The Windows build lists its tests when ctest runs (under wine), not when it builds.
  set(mode)
  if(CORVALE_TEST_DISCOVERY_MODE)
    set(mode DISCOVERY_MODE ${CORVALE_TEST_DISCOVERY_MODE})
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_RESOURCES)
    list(APPEND lock RESOURCE_GROUPS ${T_RESOURCES}:1)
  endif()
  if(T_ENVIRONMENT)
    list(APPEND lock ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    PROPERTIES LABELS "${T_LABEL}" ${lock}
    DISCOVERY_TIMEOUT 60
    ${mode})
endfunction()

# corvale_guest_library(<name> <sources...>)
# A library of guest function bodies. Its bindings end up in the title's
# generated function table; the library is recorded for the table generator.
function(corvale_guest_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC guest_kit)
  set_property(GLOBAL APPEND PROPERTY CORVALE_GUEST_LIBRARIES ${name})
endfunction()

# corvale_guest_test(<name> LABEL <label> [RESOURCES <resource>] SOURCES <files...> LIBS <guest libs...>)
# A test over guest bodies: the guest libraries are linked whole so that every
# binding they hold is visible to the guest test fixture. RESOURCES as for
# corvale_test.
function(corvale_guest_test name)
  cmake_parse_arguments(T "" "LABEL;RESOURCES" "SOURCES;LIBS" ${ARGN})
  set(libs guest_kit_testing)
  foreach(lib IN LISTS T_LIBS)
    list(APPEND libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  set(resources)
  if(T_RESOURCES)
    set(resources RESOURCES ${T_RESOURCES})
  endif()
  corvale_test(${name} LABEL ${T_LABEL} ${resources} SOURCES ${T_SOURCES} LIBS ${libs})
endfunction()

# corvale_plugin_host(<target>)
# An executable that loads plug-ins: it carries the whole runtime base library
# and exports its symbols, which plug-ins import when they are loaded. On
# Windows the base library is a DLL that the executable and the plug-ins
# import alike.
function(corvale_plugin_host target)
  if(WIN32)
    target_link_libraries(${target} PRIVATE qelbase)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:qelbase>" "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE qelbase)
endfunction()

# corvale_plugin(<name> SOURCES <files...> [LIBS <targets...>] [EXPORTS <symbols...>])
# A plug-in: a shared library loaded at run time, named <name>.so (<name>.dll
# on Windows), built from the plug-in module code of gpu/core. It imports the
# runtime base library from the host (on Windows from the base library's DLL)
# and exports only its three entry points (and any EXPORTS).
function(corvale_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE gpu_core_plugin ${P_LIBS})
  set(symbols QelBuildIdentity QelCreateInterface QelEnumerateInterfaces ${P_EXPORTS})
  if(WIN32)
    target_link_libraries(${name} PRIVATE qelbase)
    list(JOIN symbols "\n  " symbol_lines)
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    file(CONFIGURE OUTPUT ${exports} CONTENT "EXPORTS\n  ${symbol_lines}\n")
    set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${exports})
    target_sources(${name} PRIVATE ${exports})
    # The file's version block: the product version is the build identity
    # that QelBuildIdentity returns, read from the same header.
    set(version_rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    set(version_object ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.o)
    file(CONFIGURE OUTPUT ${version_rc} @ONLY CONTENT [[
#include "runtime/app/build_identity.h"
1 VERSIONINFO
FILEVERSION 1,0,0,0
PRODUCTVERSION 1,0,0,0
FILEOS 0x40004
FILETYPE 2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "@name@"
      VALUE "FileVersion", "1.0.0.0"
      VALUE "InternalName", "@name@"
      VALUE "OriginalFilename", "@name@.dll"
      VALUE "ProductName", "Corvale"
      VALUE "ProductVersion", QEL_BUILD_IDENTITY
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]])
    add_custom_command(OUTPUT ${version_object}
      COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff -I ${PROJECT_SOURCE_DIR} ${version_rc} ${version_object}
      DEPENDS ${version_rc} ${PROJECT_SOURCE_DIR}/runtime/app/build_identity.h
      VERBATIM)
    target_sources(${name} PRIVATE ${version_object})
    return()
  endif()
  list(JOIN symbols ";\n    " symbol_lines)
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  file(CONFIGURE OUTPUT ${exports}
    CONTENT "{\n  global:\n    ${symbol_lines};\n  local:\n    *;\n};\n")
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${exports})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
endfunction()

# corvale_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <folder>)
# A libFuzzer target over one parser of outside input, built in the fuzz
# preset only, with its seed corpus (committed, tiny files). CTest replays
# the corpus once (label "fuzz"); scripts/fuzz runs it for a while.
function(corvale_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVALE_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(corvale_fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY CORVALE_FUZZ_TARGETS "${name}|${F_CORPUS}")
  if(CORVALE_BUILD_TESTS)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} -runs=0 ${F_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
