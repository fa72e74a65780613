# Installs the build into a scratch prefix, then builds and runs clients of the installed
# package: a CMake project that finds the library and its components with find_package, and the
# same programs built with the compiler and pkg-config alone. WITH_CAIRO says whether the Cairo
# component was built.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(consumer ${SOURCE_DIR}/tests/install/consumer)

function(run_step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "step failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

# run_expecting(pattern command...): runs a client and checks what it printed.
function(run_expecting pattern)
    run_step(${ARGN})
    if(NOT step_output MATCHES "${pattern}")
        message(FATAL_ERROR "${ARGN} printed: ${step_output}")
    endif()
endfunction()

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# --- CMake --------------------------------------------------------------------------------
run_step(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/consumer -G ${GENERATOR}
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
         -DWITH_CAIRO=${WITH_CAIRO})
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_expecting("device point 50 50" ${WORK_DIR}/consumer/consumer)
run_expecting("recorded draw_dc_dot .* color=#ff0000" ${WORK_DIR}/consumer/record_consumer)
if(WITH_CAIRO)
    foreach(format png svg pdf)
        run_expecting("picked the square" ${WORK_DIR}/consumer/cairo_consumer
                      ${WORK_DIR}/cmake-square.${format})
        if(NOT EXISTS ${WORK_DIR}/cmake-square.${format})
            message(FATAL_ERROR "the CMake client wrote no cmake-square.${format}")
        endif()
    endforeach()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/missing_component
                        -B ${WORK_DIR}/missing -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE missing_result OUTPUT_QUIET ERROR_QUIET)
if(missing_result EQUAL 0)
    message(FATAL_ERROR "find_package accepted a component the package does not have")
endif()

# --- pkg-config ---------------------------------------------------------------------------
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/displaylist.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
get_filename_component(real_prefix ${prefix} REALPATH)

# pkg_build(package source program): builds `source` with the flags pkg-config gives for
# `package`, which must name the scratch prefix however it spells it.
function(pkg_build package source program)
    run_step(${PKG_CONFIG} --cflags --libs ${package})
    string(STRIP "${step_output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
        if(flag MATCHES "^-[IL](.*)$")
            get_filename_component(folder ${CMAKE_MATCH_1} REALPATH)
            string(FIND "${folder}" "${real_prefix}/" at)
            if(NOT at EQUAL 0)
                message(FATAL_ERROR "pkg-config names ${folder}, outside ${real_prefix}: ${flags}")
            endif()
        endif()
    endforeach()
    run_step(${PKG_CONFIG} --variable=libdir ${package})
    string(STRIP "${step_output}" libdir)
    run_step(${CXX_COMPILER} ${consumer}/${source} -o ${WORK_DIR}/${program} ${flags}
             -Wl,-rpath,${libdir})
endfunction()

pkg_build(displaylist main.cpp pc_consumer)
run_expecting("device point 50 50" ${WORK_DIR}/pc_consumer)
pkg_build(displaylist-record record_main.cpp pc_record_consumer)
run_expecting("recorded draw_dc_dot" ${WORK_DIR}/pc_record_consumer)
if(WITH_CAIRO)
    pkg_build(displaylist-cairo cairo_main.cpp pc_cairo_consumer)
    run_expecting("picked the square" ${WORK_DIR}/pc_cairo_consumer ${WORK_DIR}/pc-square.png)
endif()

# The DXF importer, where it was built, found as a component of the package.
if(WITH_DXF)
    run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/dxf_consumer
             -B ${WORK_DIR}/dxf_consumer -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
    run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/dxf_consumer)
    run_step(${WORK_DIR}/dxf_consumer/dxf_consumer)
    if(NOT step_output MATCHES "1 drawn")
        message(FATAL_ERROR "DXF consumer printed: ${step_output}")
    endif()
endif()
