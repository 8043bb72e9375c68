# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
# The posix-thread variant is named on purpose: Debian's plain x86_64-w64-mingw32-g++ is the
# win32-thread one, whose libstdc++ has no std::thread or std::mutex.
#
# Everything the compiler and linker need comes from the MinGW sysroot; the host's
# /usr/include and /usr/lib are never searched (host headers break the cross compiler).
# Tests run under Wine, which CTest and gtest discovery use as the emulator.

# On a Windows machine (MSYS2's MinGW-w64 environment) the same presets build natively: the
# compilers are the environment's own, found on PATH, and the tests run directly.
if(CMAKE_HOST_WIN32)
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  return()
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SAYDECK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SAYDECK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SAYDECK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SAYDECK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SAYDECK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so the executables need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(SAYDECK_WINE NAMES wine64 wine)
if(SAYDECK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SAYDECK_WINE})
endif()
