# Cross build for Windows with Debian's mingw-w64 (i686), tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OMBRISK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
