# Installs the build into a scratch prefix, then builds and runs clients of every part of the
# installed package (the library, the recording device, and the Cairo device and DXF importer
# where WITH_CAIRO and WITH_DXF say they were built): a CMake project that finds them with
# find_package at the version VERSION (major.minor.patch) was built with, and the same programs
# built with the compiler and pkg-config alone. Requests the package cannot meet must fail and
# say why.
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

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" version_parts "${VERSION}")
if(NOT version_parts)
    message(FATAL_ERROR "VERSION must be major.minor.patch, not '${VERSION}'")
endif()
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(request ${major}.${minor})
string(REPLACE "." "\\." version_pattern "${VERSION}")
set(core_output "device point 50 50, version ${version_pattern} \\(${major}\\.${minor}\\.")

# --- CMake --------------------------------------------------------------------------------
run_step(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/consumer -G ${GENERATOR}
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
         -DWITH_CAIRO=${WITH_CAIRO} -DWITH_DXF=${WITH_DXF} -DREQUEST=${request})
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_expecting("${core_output}" ${WORK_DIR}/consumer/consumer)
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

if(WITH_DXF)
    run_expecting("1 drawn" ${WORK_DIR}/consumer/dxf_consumer)
endif()

# Requests the package cannot meet: each must fail with a message holding `said`.
math(EXPR next_minor "${minor} + 1")
math(EXPR next_major "${major} + 1")
set(refusals
    "${major}.${next_minor}|record|${VERSION}"
    "${next_major}.0|record|${VERSION}"
    "${request}|no_such_part|no component no_such_part \\(its components: .*record")
if(minor GREATER 0 AND major EQUAL 0)
    math(EXPR previous_minor "${minor} - 1")
    list(APPEND refusals "0.${previous_minor}|record|${VERSION}")
endif()
set(refusal_index 0)
foreach(refusal IN LISTS refusals)
    string(REPLACE "|" ";" refusal "${refusal}")
    list(GET refusal 0 asked)
    list(GET refusal 1 components)
    list(GET refusal 2 said)
    math(EXPR refusal_index "${refusal_index} + 1")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/refused
                            -B ${WORK_DIR}/refused-${refusal_index} -G ${GENERATOR}
                            -DCMAKE_PREFIX_PATH=${prefix} -DREQUEST=${asked}
                            -DCOMPONENTS=${components}
                    RESULT_VARIABLE refused_result OUTPUT_VARIABLE refused_out
                    ERROR_VARIABLE refused_err)
    if(refused_result EQUAL 0)
        message(FATAL_ERROR "find_package accepted version ${asked} with ${components}")
    endif()
    # CMake wraps its messages: compare with every run of white space made one space.
    string(REGEX REPLACE "[ \t\n]+" " " refused_said "${refused_out}${refused_err}")
    if(NOT refused_said MATCHES "${said}")
        message(FATAL_ERROR "find_package refused version ${asked} with ${components} without "
                            "saying '${said}':\n${refused_out}${refused_err}")
    endif()
endforeach()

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

# Each part's pkg-config file gives the installed version.
set(packages displaylist displaylist-record)
if(WITH_CAIRO)
    list(APPEND packages displaylist-cairo)
endif()
if(WITH_DXF)
    list(APPEND packages displaylist-dxf)
endif()
foreach(package IN LISTS packages)
    run_step(${PKG_CONFIG} --modversion ${package})
    string(STRIP "${step_output}" package_version)
    if(NOT package_version STREQUAL VERSION)
        message(FATAL_ERROR "${package}.pc says version ${package_version}, not ${VERSION}")
    endif()
    run_step(${PKG_CONFIG} --exists "${package} >= ${request}")
endforeach()

pkg_build(displaylist main.cpp pc_consumer)
run_expecting("${core_output}" ${WORK_DIR}/pc_consumer)
pkg_build(displaylist-record record_main.cpp pc_record_consumer)
run_expecting("recorded draw_dc_dot" ${WORK_DIR}/pc_record_consumer)
if(WITH_CAIRO)
    pkg_build(displaylist-cairo cairo_main.cpp pc_cairo_consumer)
    run_expecting("picked the square" ${WORK_DIR}/pc_cairo_consumer ${WORK_DIR}/pc-square.png)
endif()
if(WITH_DXF)
    pkg_build(displaylist-dxf dxf_main.cpp pc_dxf_consumer)
    run_expecting("1 drawn" ${WORK_DIR}/pc_dxf_consumer)
endif()
