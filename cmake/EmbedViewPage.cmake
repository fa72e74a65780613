# Writes OUTPUT, a C++ source holding the files FILES (separated by '|') of SOURCE_DIR as the
# viewer's page (view_page.h). Run as a build step, so that a changed page rebuilds the tool.
string(REPLACE "|" ";" FILES "${FILES}")
set(entries "")
foreach(name IN LISTS FILES)
    file(READ "${SOURCE_DIR}/${name}" text)
    if(text MATCHES "\\)DLPAGE\"")
        message(FATAL_ERROR "${name} holds the raw string's closing mark )DLPAGE\"")
    endif()
    get_filename_component(extension "${name}" LAST_EXT)
    if(extension STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    else()
        message(FATAL_ERROR "${name}: no content type for ${extension}")
    endif()
    string(APPEND entries "    {\"/${name}\", \"${type}\", R\"DLPAGE(${text})DLPAGE\"},\n")
endforeach()
list(LENGTH FILES count)
file(WRITE "${OUTPUT}.new" "// Generated from tools/view/ by cmake/EmbedViewPage.cmake; do not edit.
#include \"view_page.h\"

namespace dltool::view {

const PageFile kPageFiles[] = {
${entries}};
const std::size_t kPageFileCount = ${count};

}  // namespace dltool::view
")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
