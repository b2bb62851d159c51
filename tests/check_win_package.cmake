# Usage: cmake -DBUILD_DIR=build/win64 -DOBJDUMP=objdump -DVERSION=1.0.0 -P check_win_package.cmake
# Makes the Windows zip with cpack, unpacks it, and checks its layout and
# that each DLL and program is of the machine type of its folder.
cmake_minimum_required(VERSION 3.25)
set(zip ${BUILD_DIR}/package/Ombrisk-${VERSION}-win.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/WindowsPackage.cmake
    WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "cpack failed (is the win32 preset built?):\n${out}\n${err}")
endif()

set(unpacked ${BUILD_DIR}/package/unpacked)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE files RELATIVE ${unpacked} ${unpacked}/*)
list(SORT files)
set(want CHANGELOG.md LICENSE README.md
    docs/architecture.md docs/cli.md docs/dates.md docs/gaps_heatmap.png docs/performance.md
    docs/prices_heatmap.png docs/using.md include/ombrisk.h
    x64/bin/Ombrisk.dll x64/bin/ombrisk.exe x64/lib/Ombrisk.lib x64/lib/ombrisk.def
    x86/bin/Ombrisk.dll x86/bin/ombrisk.exe x86/lib/Ombrisk.lib x86/lib/ombrisk.def)
if(NOT files STREQUAL want)
    message(FATAL_ERROR "the zip holds [${files}], expected [${want}]")
endif()
foreach(pair "x86;pei-i386" "x64;pei-x86-64")
    list(GET pair 0 dir)
    list(GET pair 1 format)
    foreach(file Ombrisk.dll ombrisk.exe)
        execute_process(COMMAND ${OBJDUMP} -f ${unpacked}/${dir}/bin/${file} OUTPUT_VARIABLE out)
        if(NOT out MATCHES "file format ${format}\n")
            message(FATAL_ERROR "${dir}/bin/${file} is not ${format}:\n${out}")
        endif()
    endforeach()
endforeach()
message(STATUS "${zip}: ${files}")
