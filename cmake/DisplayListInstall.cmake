# Installs the library, its public headers, a CMake package (find_package(DisplayList)) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS displaylist
        EXPORT DisplayListTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY dl/include/dl DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*_p.h" EXCLUDE)

set(DL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DisplayList)
install(EXPORT DisplayListTargets NAMESPACE DL:: DESTINATION ${DL_CMAKE_DIR})
configure_package_config_file(cmake/DisplayListConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfig.cmake
    INSTALL_DESTINATION ${DL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DisplayListConfigVersion.cmake
        DESTINATION ${DL_CMAKE_DIR})

configure_file(cmake/displaylist.pc.in ${CMAKE_CURRENT_BINARY_DIR}/displaylist.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/displaylist.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
