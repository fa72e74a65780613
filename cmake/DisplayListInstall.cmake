# Installs the library, its public headers, a CMake package (find_package(DisplayList)) and a
# pkg-config file; the recording device and, where they are built, the Cairo device and the DXF
# importer as optional components of the package (COMPONENTS record cairo dxf), each with a
# pkg-config file of its own.
include(CMakePackageConfigHelpers)

set(DL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DisplayList)
set(DL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The prefix as seen from the folder of the pkg-config files, so that they stay right wherever
# the package is installed (cmake --install --prefix P) or moved afterwards. An absolute library
# folder cannot move with the prefix and is named as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(DL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    set(DL_PC_PREFIX "\${pcfiledir}")
    string(REPLACE "/" ";" _dl_pc_parts "${DL_PKGCONFIG_DIR}")
    foreach(_dl_pc_part IN LISTS _dl_pc_parts)
        if(_dl_pc_part)
            string(APPEND DL_PC_PREFIX "/..")
        endif()
    endforeach()
endif()
foreach(_dl_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dl_dir}}")
        set(DL_PC_${_dl_dir} "${CMAKE_INSTALL_${_dl_dir}}")
    else()
        set(DL_PC_${_dl_dir} "\${prefix}/${CMAKE_INSTALL_${_dl_dir}}")
    endif()
endforeach()

# dl_install_pkgconfig(pc_name): the pkg-config file cmake/<pc_name>.pc.in describes.
function(dl_install_pkgconfig pc_name)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc_name}.pc.in
                   ${PROJECT_BINARY_DIR}/${pc_name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc_name}.pc DESTINATION ${DL_PKGCONFIG_DIR})
endfunction()

# dl_install_part(target export headers pc_name): a library of the package, its headers (a
# folder, installed under include/dl/), its exported targets and its pkg-config file.
function(dl_install_part target export headers pc_name)
    install(TARGETS ${target}
            EXPORT ${export}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(DIRECTORY ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dl
            FILES_MATCHING PATTERN "*.h" PATTERN "*_p.h" EXCLUDE)
    install(EXPORT ${export} NAMESPACE DL:: DESTINATION ${DL_CMAKE_DIR})
    dl_install_pkgconfig(${pc_name})
endfunction()

dl_install_part(displaylist DisplayListTargets ${PROJECT_SOURCE_DIR}/dl/include/dl/
                displaylist)
install(FILES ${DL_GENERATED_INCLUDE_DIR}/dl/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dl)
dl_install_part(displaylist_record DisplayList-record-targets
                ${PROJECT_SOURCE_DIR}/hosts/record/include/dl/record displaylist-record)
if(TARGET displaylist_cairo)
    dl_install_part(displaylist_cairo DisplayList-cairo-targets
                    ${PROJECT_SOURCE_DIR}/hosts/cairo/include/dl/cairo displaylist-cairo)
endif()
# The importer installs its library, headers and CMake targets itself (dxf/CMakeLists.txt).
if(TARGET displaylist_dxf)
    dl_install_pkgconfig(displaylist-dxf)
endif()

configure_package_config_file(cmake/DisplayListConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfig.cmake
    INSTALL_DESTINATION ${DL_CMAKE_DIR})
# Until 1.0 a minor version may change the interface, so a request for 0.2 takes any 0.2.x and
# nothing else; from 1.0 on, any later version of the same major.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(_dl_compatibility SameMinorVersion)
else()
    set(_dl_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfigVersion.cmake
    COMPATIBILITY ${_dl_compatibility})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfigVersion.cmake
        DESTINATION ${DL_CMAKE_DIR})
