# Usage: cmake -DCXX=c++ -DSOURCES=<repository root> -DOUT=<file> -P check_exact_math.cmake
#
# Every source of the library, and each of the program's that reads or writes
# numbers, refuses to compile under -ffast-math and -ffinite-math-only: a
# build with other flags than ours (an R package's, a user's) must not give
# other figures. Preprocessing is enough to meet the #error.
cmake_minimum_required(VERSION 3.25)
file(GLOB library ${SOURCES}/src/*.cpp)
set(program decimal.cpp report.cpp serial_date.cpp series_reader.cpp)
list(TRANSFORM program PREPEND ${SOURCES}/cli/)
list(LENGTH library count)
if(count LESS 8)
    message(FATAL_ERROR "only ${count} sources in ${SOURCES}/src")
endif()
foreach(flag -ffast-math -ffinite-math-only)
    foreach(source IN LISTS library program)
        execute_process(COMMAND ${CXX} -std=c++17 ${flag} -E -I${SOURCES}/src -I${SOURCES}/include
            -I${SOURCES}/cli ${source} -o ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
        if(rc EQUAL 0 OR NOT err MATCHES "must be compiled without -ffast-math and -ffinite-math-only")
            message(FATAL_ERROR "${source} compiles under ${flag} (${rc}): ${err}")
        endif()
    endforeach()
endforeach()
list(LENGTH program more)
math(EXPR count "${count} + ${more}")
message(STATUS "${count} sources refuse -ffast-math and -ffinite-math-only")
