# tl::expected, header only, from Debian's libexpected-dev.
#
# A cross build must not add the host's /usr/include to its search path (its glibc headers
# break the MinGW compiler), so the one header is copied into the build tree and used from
# there.

if(CMAKE_CROSSCOMPILING)
  set(SAYDECK_EXPECTED_HEADER /usr/include/tl/expected.hpp CACHE FILEPATH "tl/expected.hpp to use")
  if(NOT EXISTS ${SAYDECK_EXPECTED_HEADER})
    message(FATAL_ERROR "tl/expected.hpp not found at ${SAYDECK_EXPECTED_HEADER} "
                        "(Debian: apt-get install libexpected-dev)")
  endif()
  set(staged ${CMAKE_BINARY_DIR}/_deps/expected/include)
  configure_file(${SAYDECK_EXPECTED_HEADER} ${staged}/tl/expected.hpp COPYONLY)
  add_library(tl_expected_staged INTERFACE)
  target_include_directories(tl_expected_staged SYSTEM INTERFACE ${staged})
  add_library(tl::expected ALIAS tl_expected_staged)
else()
  find_package(tl-expected REQUIRED)
endif()
