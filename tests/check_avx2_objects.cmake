# Usage: cmake -DNM=nm -DOBJDUMP=objdump "-DOBJECTS=a.o|b.o|..." -P check_avx2_objects.cmake
#
# The source whose functions are compiled for AVX2 (by its target pragma, with
# no -mavx2 from the build) must define nothing outside ombrisk::avx2. An
# inline function of the rest of the library that it used would be defined
# there too, in AVX2 code, and the linker could keep that copy for every
# caller, CPUs without AVX2 too. Its entry points must all be there as well:
# the pragma built them on this compiler. And only that object has AVX code
# (ymm registers, with OBJDUMP): no flag of the build put any elsewhere.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" objects "${OBJECTS}")
# Itanium mangling of ombrisk::avx2::..., with the underscore that 32-bit
# Windows puts before every name.
set(namespace "_?_ZN7ombrisk4avx2")
set(entries BlockKeys CountInSpan RelativeShortPeriods RelativeShortPeriodEnds
    ScaledShortPeriods ScaledShortPeriodEnds)
set(seen 0)
foreach(object IN LISTS objects)
    get_filename_component(name "${object}" NAME)
    execute_process(COMMAND ${OBJDUMP} -d ${object} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
    endif()
    string(FIND "${code}" "%ymm" ymm)
    if(NOT name MATCHES "_avx2\\.cpp\\.")
        if(NOT ymm EQUAL -1)
            message(FATAL_ERROR "${name} has AVX code: only the AVX2 kernels' source may")
        endif()
        continue()
    endif()
    if(ymm EQUAL -1)
        message(FATAL_ERROR "${name} has no AVX code: its target pragma did not take")
    endif()
    math(EXPR seen "${seen} + 1")
    execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${object}
        OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REGEX MATCHALL "(^|\n)[^ \n]+" symbols "${out}")
    set(found "")
    foreach(symbol IN LISTS symbols)
        string(STRIP "${symbol}" symbol)
        # clang's function-type check (the ubsan preset) adds the type
        # information of function types: data, not code.
        if(NOT symbol MATCHES "^${namespace}" AND NOT symbol MATCHES "^_?_ZT[IS]F")
            message(FATAL_ERROR "${name} defines ${symbol}, outside ombrisk::avx2: only AVX2 code of its own may be compiled for AVX2")
        endif()
    endforeach()
    foreach(entry IN LISTS entries)
        string(LENGTH "${entry}" length)
        if(NOT out MATCHES "(^|\n)${namespace}${length}${entry}E")
            message(FATAL_ERROR "${name} does not define ombrisk::avx2::${entry}")
        endif()
    endforeach()
    message(STATUS "${name}: only ombrisk::avx2, with ${entries}")
endforeach()
if(NOT seen EQUAL 1)
    message(FATAL_ERROR "not one AVX2 object among ${OBJECTS}")
endif()
