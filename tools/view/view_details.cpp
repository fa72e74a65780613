// What the viewer tells of a drawing beyond its pictures: the details of a picked drawable,
// its units, the texts that hold a string, and a view exported as a picture file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipse.h"
#include "dl/encoded_text.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/polything.h"
#include "dl/text.h"
#include "view_document.h"
#include "view_json.h"

namespace dltool::view {

namespace {

// Points a pick answers with at most: enough for any outline a person clicks, and a bounded
// answer for a polyline of millions.
constexpr int kMostPoints = 20000;
// Nested lists within nested lists that a search follows.
constexpr int kDeepestNesting = 16;

using Map = std::function<DL::PointTemplate<double>(DL::PointTemplate<double>)>;

void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The string of a text as UTF-8: its multibyte form as it is, its Unicode form converted
// (a lone surrogate as U+FFFD).
std::string utf8_of(const DL::EncodedText& text) {
    std::string out;
    if (!text.isUnicode()) {
        const unsigned char* bytes = text.multiByteString();
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(std::max(0, text.length())))
                     : out;
    }
    const unsigned short* units = text.unicodeString();
    for (int i = 0; units && i < text.length(); ++i) {
        unsigned code = units[i];
        const bool high = code >= 0xD800 && code < 0xDC00;
        if (high && i + 1 < text.length() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
            continue;
        }
        append_utf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
    }
    return out;
}

std::string text_of(DL::Drawable& drawable) {
    auto* text = dynamic_cast<DL::Text*>(&drawable);
    return text && text->m_pText ? utf8_of(*text->m_pText) : std::string();
}

// The composition of the instances' mappings, outermost first, into the top list.
Map through(const std::vector<DL::DrawableDisplayList*>& instances) {
    return [instances](DL::PointTemplate<double> at) {
        for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
            at = (*it)->drawable_to_display(at);
        }
        return at;
    };
}

// The instances from `instance` (of the top list) down to the list that holds `target`, or
// none when it is not shown there.
bool path_to(DL::Drawable& instance, const DL::Drawable* target,
             std::vector<DL::DrawableDisplayList*>& path) {
    auto* nested = dynamic_cast<DL::DrawableDisplayList*>(&instance);
    if (!nested || !nested->display_list() ||
        path.size() >= static_cast<std::size_t>(kDeepestNesting)) {
        return false;
    }
    path.push_back(nested);
    for (DL::Drawable* inner : DisplayListIterator(nested->display_list())) {
        if (inner == target || path_to(*inner, target, path)) {
            return true;
        }
    }
    path.pop_back();
    return false;
}

// The shape of a drawable as JSON members: "points" along it (and "closed" when they bound an
// area), "centre" and "radii" of an ellipse, "segments" when the points pair up.
std::string geometry_json(DL::Drawable& drawable, const Map& map) {
    std::vector<DL::PointTemplate<double>> points;
    std::ostringstream out;
    if (auto* polything = dynamic_cast<DL::Polything*>(&drawable)) {
        const int count = std::min(polything->count, kMostPoints);
        for (int i = 0; polything->points && i < count; ++i) {
            points.push_back(map({static_cast<double>(polything->points[i].x),
                                  static_cast<double>(polything->points[i].y)}));
        }
        const bool polygon = dynamic_cast<DL::Polygon*>(&drawable) != nullptr;
        const bool ring = points.size() > 3 && points.front().x == points.back().x &&
                          points.front().y == points.back().y;
        out << ", \"points\": " << json_points(points)
            << ", \"closed\": " << (polygon || ring ? "true" : "false")
            << ", \"segments\": " << (dynamic_cast<DL::Polysegment*>(&drawable) ? "true" : "false");
        if (polything->count > count) {
            out << ", \"points_left_out\": " << polything->count - count;
        }
    } else if (auto* ellipse = dynamic_cast<DL::Ellipse*>(&drawable)) {
        const DL::PointTemplate<double> centre{static_cast<double>(ellipse->m_center.x),
                                               static_cast<double>(ellipse->m_center.y)};
        // The radii as the top list measures them: along the ellipse's own axes, mapped.
        const double c = std::cos(ellipse->m_tilt);
        const double s = std::sin(ellipse->m_tilt);
        const DL::PointTemplate<double> middle = map(centre);
        const auto along = [&](double dx, double dy) {
            const DL::PointTemplate<double> b = map({centre.x + dx, centre.y + dy});
            return DL::PointTemplate<double>{b.x - middle.x, b.y - middle.y};
        };
        const DL::PointTemplate<double> x_axis =
            along(ellipse->m_xRadius * c, ellipse->m_xRadius * s);
        const DL::PointTemplate<double> y_axis =
            along(-ellipse->m_yRadius * s, ellipse->m_yRadius * c);
        const double rx = std::hypot(x_axis.x, x_axis.y);
        const double ry = std::hypot(y_axis.x, y_axis.y);
        const bool whole = ellipse->end_angle() - ellipse->start_angle() >= 6.283185;
        DL::OL_DCI_Point* along_points = nullptr;
        int count = 0;
        ellipse->generateVectors(along_points, count);
        for (int i = 0; along_points && i < std::min(count, kMostPoints); ++i) {
            points.push_back(map(
                {static_cast<double>(along_points[i].x), static_cast<double>(along_points[i].y)}));
        }
        DL::OX_ReleaseMemory(along_points);
        // The tilt of its x axis as the top list sees it, radians from the list's x axis.
        out << ", \"centre\": " << json_point(middle) << ", \"radii\": [" << json_number(rx) << ", "
            << json_number(ry) << "], \"tilt\": " << json_number(std::atan2(x_axis.y, x_axis.x))
            << ", \"points\": " << json_points(points)
            << ", \"closed\": " << (whole ? "true" : "false")
            << ", \"arc\": " << (whole ? "false" : "true");
    } else if (auto* dot = dynamic_cast<DL::Dot*>(&drawable)) {
        points.push_back(
            map({static_cast<double>(dot->point.x), static_cast<double>(dot->point.y)}));
        out << ", \"points\": " << json_points(points) << ", \"closed\": false";
    } else if (auto* text = dynamic_cast<DL::Text*>(&drawable)) {
        out << ", \"insertion\": " << json_point(map(text->m_position));
    } else if (auto* instance = dynamic_cast<DL::DrawableDisplayList*>(&drawable)) {
        // The block's base point: where the insert places it.
        out << ", \"insertion\": " << json_point(map(instance->drawable_to_display({0.0, 0.0})));
    }
    return out.str();
}

std::string entity_json(const EntityDetails& entity) {
    return "{\"kind\": " + json_string(entity.kind) + ", \"layer\": " + json_string(entity.layer) +
           ", \"block\": " + json_string(entity.block) +
           ", \"linetype\": " + json_string(entity.linetype) +
           ", \"weight\": " + std::to_string(entity.weight) + "}";
}

bool holds(std::string_view haystack, std::string_view needle) {
    const auto fold = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), fold) !=
           haystack.end();
}

// Every text of `list` and of the lists its instances show whose string holds `needle`,
// with its bounds in the top list's coordinates; `found` counts them all.
void find_texts(DL::DisplayList* list, std::string_view needle, const Map& map, int depth,
                int listed, long& found, std::string& out) {
    for (DL::Drawable* drawable : DisplayListIterator(list)) {
        if (auto* instance = dynamic_cast<DL::DrawableDisplayList*>(drawable)) {
            if (instance->display_list() && depth < kDeepestNesting) {
                const Map inner = [&map, instance](DL::PointTemplate<double> at) {
                    return map(instance->drawable_to_display(at));
                };
                find_texts(instance->display_list(), needle, inner, depth + 1, listed, found, out);
            }
            continue;
        }
        const std::string string = text_of(*drawable);
        if (string.empty() || !holds(string, needle)) {
            continue;
        }
        if (found++ < listed) {
            DL::Bounds bounds = DL::Bounds::empty();
            drawable->add_bounds(bounds);
            const DL::PointTemplate<double> a =
                map({static_cast<double>(bounds.min.x), static_cast<double>(bounds.min.y)});
            const DL::PointTemplate<double> b =
                map({static_cast<double>(bounds.max.x), static_cast<double>(bounds.max.y)});
            out += std::string(out.size() > 1 ? ", " : "") + "{\"text\": " + json_string(string) +
                   ", \"bounds\": [" + json_number(std::min(a.x, b.x)) + ", " +
                   json_number(std::min(a.y, b.y)) + ", " + json_number(std::max(a.x, b.x)) + ", " +
                   json_number(std::max(a.y, b.y)) +
                   "], \"nested\": " + (depth > 0 ? "true" : "false") + "}";
        }
    }
}

// A folder of its own for one exported picture, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "dltool-view-XXXXXX").string();
        if (!error && mkdtemp(pattern.data())) {
            m_path = pattern;
        }
    }
    ~ScratchFolder() {
        if (!m_path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

bool read_whole(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

}  // namespace

std::string ViewDocument::details_json(DL::Drawable& drawable, DL::Drawable* shown_by) {
    std::vector<DL::DrawableDisplayList*> instances;
    if (shown_by) {
        path_to(*shown_by, &drawable, instances);
    }
    std::string out;
    const auto entity = m_entities.find(&drawable);
    if (entity != m_entities.end()) {
        out += ", \"entity\": " + entity_json(entity->second);
    }
    const std::string string = text_of(drawable);
    if (!string.empty()) {
        out += ", \"text\": " + json_string(string);
    }
    // An entity whose drawable holds other points than its own (the dashes of a line type)
    // is told, and snapped to, by its own geometry.
    if (entity != m_entities.end() && !entity->second.geometry.empty() && instances.empty()) {
        return out + entity->second.geometry;
    }
    return out + geometry_json(drawable, through(instances));
}

std::string ViewDocument::units_json() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return "{\"name\": " + json_string(m_units.name) +
           ", \"list_per_unit\": " + json_number(m_units.list_per_unit) + ", \"origin\": [" +
           json_number(m_units.origin_x) + ", " + json_number(m_units.origin_y) +
           "], \"y_up\": " + (m_units.y_up ? "true" : "false") +
           ", \"millimetres_per_unit\": " + json_number(m_units.millimetres_per_unit) + "}";
}

std::string ViewDocument::find_texts_json(std::string_view needle, int listed) {
    const ListUse use(*this);
    long found = 0;
    std::string texts = "[";
    find_texts(
        m_list.get(), needle, [](DL::PointTemplate<double> at) { return at; }, 0, listed, found,
        texts);
    return "{\"count\": " + std::to_string(found) + ", \"texts\": " + texts + "]}";
}

bool ViewDocument::export_view(const ViewBox& view, ExportFormat format, std::string& bytes,
                               std::string& error) {
    static const char* const kNames[] = {"view.png", "view.svg", "view.pdf"};
    const ScratchFolder folder;
    if (folder.path().empty()) {
        error = "no folder for the picture could be made";
        return false;
    }
    const std::string path = folder.path() + "/" + kNames[static_cast<int>(format)];
    if (!paint_file(view, path, error) || !read_whole(path, bytes)) {
        error = error.empty() ? "the picture could not be read back" : error;
        return false;
    }
    return true;
}

}  // namespace dltool::view
