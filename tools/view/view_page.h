// The viewer's page, built into the tool from tools/view/ so that the server reads no file.
#pragma once

#include <cstddef>
#include <string_view>

namespace dltool::view {

struct PageFile {
    const char* path;  // the route it is served at: "/index.html", "/viewer.js", ...
    const char* type;  // its content type
    std::string_view body;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace dltool::view
