# Cross build for Windows with Debian's mingw-w64 (x86_64), tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(OMBRISK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
