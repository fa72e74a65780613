// dltool view FILE [--port N]: the drawing in FILE (a list file or a DXF drawing) shown in a
// browser.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_VIEW)
#include "view_document.h"
#include "view_server.h"
#endif
#if defined(DLTOOL_HAVE_VIEW) && defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace dltool {

#if defined(DLTOOL_HAVE_VIEW)

namespace {

constexpr long long kDefaultPort = 8080;

// What the page shows as the drawing's name: the file's, without its folders.
std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(DLTOOL_HAVE_DXF)

// A DXF drawing is imported, with its layers; any other file is read as a list file.
bool read_for_view(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                   std::vector<view::ViewLayer>& layers) {
    if (!is_dxf_path(path)) {
        return read_list_file(arguments, list, path);
    }
    std::vector<DL::dxf::Layer> drawn;
    if (!read_drawing(arguments, list, path, nullptr, &drawn)) {
        return false;
    }
    for (DL::dxf::Layer& layer : drawn) {
        layers.push_back(
            {layer.name, layer.color, layer.off, std::move(layer.drawables), !layer.off});
    }
    return true;
}

// Imported drawables draw their line weights at the view's scale.
void prepare_for_view(view::ViewDocument& document) {
    document.set_view_preparer(&prepare_view);
}

#else

bool read_for_view(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                   std::vector<view::ViewLayer>&) {
    return read_list_file(arguments, list, path);
}

void prepare_for_view(view::ViewDocument&) {}

#endif

}  // namespace

int run_view(Arguments& arguments) {
    long long port = kDefaultPort;
    if (!arguments.parse({"--port"}, {1}) || !arguments.integer_option("--port", 0, 65535, port)) {
        return kUsageError;
    }
    const std::string& path = arguments.word(0);
    auto list = std::make_unique<DL::DisplayList>(sample_setup(nullptr));
    std::vector<view::ViewLayer> layers;
    if (!read_for_view(arguments, *list, path, layers)) {
        return kFailure;
    }
    view::ViewDocument document(std::move(list), file_name(path));
    document.set_layers(std::move(layers));
    prepare_for_view(document);
    view::ViewServer server(document);
    if (!server.bind(static_cast<int>(port))) {
        arguments.fail("cannot listen on 127.0.0.1 port " + std::to_string(port) +
                       " (is it taken?)");
        return kFailure;
    }
    std::printf("Showing %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", path.c_str(), server.port());
    std::fflush(stdout);
    return server.serve() ? kSuccess : kFailure;
}

#else

int run_view(Arguments& arguments) {
    arguments.fail("this dltool was built without the viewer (it needs Cairo)");
    return kFailure;
}

#endif

}  // namespace dltool
