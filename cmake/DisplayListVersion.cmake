# The project's version, set once in project(), reaches code through dl/version.h, written into
# the build tree beside the library's own headers and installed with them.
if(PROJECT_VERSION_MINOR GREATER 99 OR PROJECT_VERSION_PATCH GREATER 99)
    message(FATAL_ERROR "DL_VERSION_NUMBER holds minor and patch numbers up to 99")
endif()
set(DL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${DL_GENERATED_INCLUDE_DIR}/dl/version.h
               @ONLY)
target_include_directories(displaylist PUBLIC $<BUILD_INTERFACE:${DL_GENERATED_INCLUDE_DIR}>)
