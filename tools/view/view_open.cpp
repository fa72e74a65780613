// Opening a drawing for the viewer: a list file, or a DXF drawing with what the page shows of
// it besides its list.
#include "view_open.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tool_support.h"
#include "view_json.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace dltool::view {

namespace {

// What the viewer knows of a drawing besides its list.
struct Viewed {
    std::vector<ViewLayer> layers;
    ViewUnits units;
    std::unordered_map<const DL::Drawable*, EntityDetails> entities;
    DL::Bounds extents = DL::Bounds::empty();  // empty: those of the list

    void give_to(ViewDocument& document) {
        document.set_layers(std::move(layers));
        document.set_units(std::move(units));
        document.set_entities(std::move(entities));
        if (!extents.is_empty()) {
            document.set_extents(extents);
        }
    }
};

#if defined(DLTOOL_HAVE_DXF)

// The name of a unit of `millimetres` mm, for the lengths DXF drawings are drawn in.
std::string unit_name(double millimetres) {
    static const std::pair<double, const char*> kUnits[] = {
        {1.0, "mm"},      {25.4, "in"},    {304.8, "ft"}, {1609344.0, "mi"},
        {10.0, "cm"},     {1000.0, "m"},   {1e6, "km"},   {914.4, "yd"},
        {2.54e-5, "µin"}, {0.0254, "mil"}, {1e-7, "Å"},   {1e-6, "nm"},
        {1e-3, "µm"},     {100.0, "dm"},   {1e4, "dam"},  {1e5, "hm"}};
    for (const auto& [length, name] : kUnits) {
        if (std::abs(millimetres - length) <= 1e-9 * length) {
            return name;
        }
    }
    return std::to_string(millimetres) + " mm";
}

// An entity's own geometry as the members of a pick's JSON, in the forms that a drawable's
// geometry takes: points (an arc's start, middle and end), closed, centre and radii.
std::string geometry_json(const DL::dxf::EntityGeometry& geometry) {
    using Form = DL::dxf::EntityGeometry::Form;
    if (geometry.form == Form::path) {
        return ", \"points\": " + json_points(geometry.vertices) +
               ", \"closed\": " + (geometry.closed ? "true" : "false") + ", \"segments\": false";
    }
    if (geometry.form == Form::conic) {
        return ", \"centre\": " + json_point(geometry.centre) + ", \"radii\": [" +
               json_number(geometry.radii.x) + ", " + json_number(geometry.radii.y) +
               "], \"tilt\": " + json_number(geometry.tilt) + ", \"points\": " +
               json_points(geometry.whole ? std::vector<DL::PointTemplate<double>>{}
                                          : std::vector<DL::PointTemplate<double>>{geometry.start,
                                                                                   geometry.middle,
                                                                                   geometry.end}) +
               ", \"closed\": " + (geometry.whole ? "true" : "false") +
               ", \"arc\": " + (geometry.whole ? "false" : "true");
    }
    return {};
}

// A DXF drawing is imported with what a viewer shows of it: its layers (those off or frozen
// hidden, to be shown on demand), its units and the entity each drawable draws. Any other file
// is read as a list file, in list units.
bool read_for_view(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                   Viewed& viewed) {
    if (!is_dxf_path(path)) {
        return read_list_file(arguments, list, path);
    }
    DL::dxf::ImportReport report;
    if (!read_drawing(arguments, list, path, nullptr, &report)) {
        return false;
    }
    for (DL::dxf::Layer& layer : report.layers) {
        viewed.layers.push_back(
            {layer.name, layer.color, layer.off, std::move(layer.drawables), !layer.off});
    }
    viewed.units = {unit_name(report.millimetres_per_unit),
                    report.scale,
                    report.origin_x,
                    report.origin_y,
                    true,
                    report.millimetres_per_unit};
    for (DL::dxf::DrawnEntity& entity : report.entities) {
        viewed.entities.emplace(entity.drawable,
                                EntityDetails{std::move(entity.kind), std::move(entity.layer),
                                              std::move(entity.block), std::move(entity.linetype),
                                              entity.weight, geometry_json(entity.geometry)});
    }
    viewed.extents = report.extents;
    return true;
}

// Imported drawables draw their line weights at the view's scale.
void prepare_for_view(ViewDocument& document) {
    document.set_view_preparer(&prepare_view);
}

#else

bool read_for_view(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                   Viewed&) {
    return read_list_file(arguments, list, path);
}

void prepare_for_view(ViewDocument&) {}

#endif

}  // namespace

std::string view_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cannot_open_reason(const std::string& path, const std::string& failure) {
    const std::string named = printable(path) + ": ";
    return failure.starts_with(named) ? failure.substr(named.size()) : failure;
}

std::unique_ptr<ViewDocument> empty_for_view(const std::string& path) {
    return std::make_unique<ViewDocument>(std::make_unique<DL::DisplayList>(sample_setup(nullptr)),
                                          view_name(path));
}

std::unique_ptr<ViewDocument> open_for_view(const Arguments& arguments, const std::string& path) {
    auto list = std::make_unique<DL::DisplayList>(sample_setup(nullptr));
    Viewed viewed;
    if (!read_for_view(arguments, *list, path, viewed)) {
        return nullptr;
    }
    auto document = std::make_unique<ViewDocument>(std::move(list), view_name(path));
    viewed.give_to(*document);
    prepare_for_view(*document);
    return document;
}

}  // namespace dltool::view
