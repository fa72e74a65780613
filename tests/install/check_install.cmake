# Installs the build into a scratch prefix, then configures, builds and runs a separate
# project that finds the library with find_package(DisplayList), and asks pkg-config about it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "step failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer
         -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step(${WORK_DIR}/consumer/consumer)
if(NOT step_output MATCHES "device point 50 50")
    message(FATAL_ERROR "consumer printed: ${step_output}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    file(GLOB_RECURSE pc_files ${prefix}/*/displaylist.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    run_step(${PKG_CONFIG} --libs --cflags displaylist)
    if(NOT step_output MATCHES "-ldisplaylist")
        message(FATAL_ERROR "pkg-config printed: ${step_output}")
    endif()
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
