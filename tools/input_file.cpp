// Reading a command's drawing: a list file, or a DXF drawing imported on the way.
#include "input_file.h"

#include "tool_support.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace dltool {

bool read_input(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                [[maybe_unused]] ViewRequest* request) {
#if defined(DLTOOL_HAVE_DXF)
    if (is_dxf_path(path)) {
        return read_drawing(arguments, list, path, request);
    }
#endif
    return read_list_file(arguments, list, path);
}

}  // namespace dltool
