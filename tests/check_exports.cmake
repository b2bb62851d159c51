# Usage: cmake -DNM=nm -DLIBRARY=libombrisk.so -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${out}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL "Ombrisk;Ombrisk2")
    message(FATAL_ERROR "${LIBRARY} exports [${names}], expected exactly [Ombrisk;Ombrisk2]")
endif()
message(STATUS "exports: ${names}")
