# GoogleTest and test registration for every platform.
#
# Native builds use the installed GoogleTest. A cross build compiles it from the sources that
# Debian's googletest package installs, with the cross compiler, since no MinGW build of it
# is packaged.

if(CMAKE_CROSSCOMPILING)
  set(SAYDECK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
  if(NOT EXISTS ${SAYDECK_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${SAYDECK_GTEST_SOURCE_DIR} "
                        "(Debian: apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SAYDECK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

include(GoogleTest)

# Registers every test of a GoogleTest executable with CTest. Cross builds list the tests
# when CTest runs rather than at build time, so the build needs no emulator and the listing
# runs inside the same Wine session as the tests.
function(saydeck_discover_tests target)
  if(CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST ${ARGN})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()

# The joke-line tests' scenario server (libs/appcore/tests/goof_test_server.cpp) runs on the
# host, the same for a native build and for a Windows build under Wine, which reaches the
# host's 127.0.0.1. One CTest fixture starts it before the tests that need it and stops it
# after them; they find it through the ports file it writes.
set(SAYDECK_GOOF_SERVER_DIR ${CMAKE_BINARY_DIR}/goof_test_server)

# Registers the fixture, with `server` the program to run.
function(saydeck_goof_server_fixture server)
  set(script ${PROJECT_SOURCE_DIR}/libs/appcore/tests/goof_test_server.sh)
  add_test(NAME goof_server_start
           COMMAND bash ${script} start "${server}" ${SAYDECK_GOOF_SERVER_DIR})
  add_test(NAME goof_server_stop COMMAND bash ${script} stop ${SAYDECK_GOOF_SERVER_DIR})
  # Labelled so a Windows machine, where the Linux program cannot run, can leave them out.
  set_tests_properties(goof_server_start PROPERTIES FIXTURES_SETUP goof_server
                                                    LABELS goof_server)
  set_tests_properties(goof_server_stop PROPERTIES FIXTURES_CLEANUP goof_server
                                                   LABELS goof_server)
endfunction()

# Like saydeck_discover_tests, for a test executable some of whose tests set Steam's registry
# values for a while on Windows (testing_support::UserRegistryValue): they hold the lock
# `steam_registry`, as do the window tests whose saydeck.exe reads those values at its start,
# so a window never finds Steam where a unit test put it for a moment.
function(saydeck_discover_registry_tests target)
  if(WIN32)
    saydeck_discover_tests(${target} PROPERTIES RESOURCE_LOCK steam_registry)
  else()
    saydeck_discover_tests(${target})
  endif()
endfunction()

# Like saydeck_discover_tests, for tests that talk to the scenario server.
function(saydeck_discover_goof_tests target)
  saydeck_discover_tests(${target} PROPERTIES
    FIXTURES_REQUIRED goof_server
    LABELS goof_server
    ENVIRONMENT "SAYDECK_GOOF_SERVER_PORTS=${SAYDECK_GOOF_SERVER_DIR}/ports")
endfunction()

# Node.js runs the tests of the page, of the page's half of the bridge, of the real window,
# of the Windows window through its stand-in web view and of the app against the joke-line
# service; the build itself does not need it. Found here once for all of them. Where it is
# missing they are registered all the same, so such a machine fails them visibly rather than
# passing them by leaving them out.
find_program(SAYDECK_NODE NAMES node nodejs)
if(NOT SAYDECK_NODE)
  set(SAYDECK_NODE node)
endif()
