# Shared by the mingw-w64 toolchain files: they set CMAKE_SYSTEM_PROCESSOR and
# OMBRISK_MINGW_TRIPLE, then include this.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives the tests std::thread; everything the DLL and
# the test programs need from the GCC runtime is linked in statically.
set(CMAKE_C_COMPILER ${OMBRISK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMBRISK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OMBRISK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OMBRISK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(OMBRISK_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OMBRISK_WINE})
