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

# Node.js runs the tests of the page and of the page's half of the bridge. Where it is missing
# they are registered all the same, so such a machine fails them visibly rather than passing
# them by leaving them out.
find_program(SAYDECK_NODE NAMES node nodejs)
if(NOT SAYDECK_NODE)
  set(SAYDECK_NODE node)
endif()
