# Installs a build into a fresh prefix and builds programs against the
# installed files only, as a user would.
#   BUILD_DIR  the library's build tree     WORK  a scratch folder
#   MODE       native: find_package and pkg-config consumers, run here
#              windows: a host linked through the import library, run under EMULATOR
#   C_COMPILER the C compiler for the consumers; GENERATOR the CMake generator
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    message(STATUS "${what}: ${out}")
endfunction()

step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(here ${CMAKE_CURRENT_LIST_DIR})

if(MODE STREQUAL "native")
    step("configure the find_package consumer" ${CMAKE_COMMAND} -S ${here}/cmake -B ${WORK}/cmake -G ${GENERATOR}
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_RPATH=${prefix}/lib)
    step("build the find_package consumer" ${CMAKE_COMMAND} --build ${WORK}/cmake)
    step("run the find_package consumer" ${WORK}/cmake/consumer)

    file(GLOB_RECURSE pc_files ${prefix}/*/ombrisk.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    execute_process(COMMAND pkg-config --cflags --libs ombrisk OUTPUT_VARIABLE flags
        RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pkg-config does not know ombrisk")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    step("build the pkg-config consumer" ${C_COMPILER} ${here}/consumer.c ${flags}
        -Wl,-rpath,${pc_dir}/.. -o ${WORK}/pkgconfig-consumer)
    step("run the pkg-config consumer" ${WORK}/pkgconfig-consumer)
    step("run the installed program" ${prefix}/bin/ombrisk --version)
else()
    step("build the Windows host against the import library" ${C_COMPILER} ${here}/consumer.c
        -I${prefix}/include ${prefix}/lib/Ombrisk.lib -o ${WORK}/consumer.exe)
    file(COPY ${prefix}/bin/Ombrisk.dll DESTINATION ${WORK})
    step("run the Windows host" ${EMULATOR} ${WORK}/consumer.exe)
    step("run the installed program" ${EMULATOR} ${prefix}/bin/ombrisk.exe --version)
endif()
