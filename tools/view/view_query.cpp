// Strict reading of request parameters.
#include "view_query.h"

#include <cstdint>
#include <set>

#include "arguments.h"

namespace dltool::view {

namespace {

// What an error message quotes of a parameter: enough to recognise it, never the whole of a
// long one.
constexpr std::size_t kQuotedLength = 40;

std::string quoted(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kQuotedLength)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return "'" + out + (text.size() > kQuotedLength ? "...'" : "'");
}

}  // namespace

bool QueryReader::fail(std::string reason) {
    if (m_error.empty()) {
        m_error = std::move(reason);
    }
    return false;
}

bool QueryReader::only(std::initializer_list<std::string_view> names) {
    std::set<std::string_view> seen;
    for (const auto& [name, value] : m_params) {
        bool known = false;
        for (std::string_view allowed : names) {
            known = known || name == allowed;
        }
        if (!known) {
            return fail("unknown parameter " + quoted(name));
        }
        if (!seen.insert(name).second) {
            return fail("parameter " + quoted(name) + " given more than once");
        }
    }
    return ok();
}

bool QueryReader::integer(const char* name, long long least, long long most, long long& value) {
    if (!ok()) {
        return false;
    }
    const auto found = m_params.find(name);
    if (found == m_params.end()) {
        return fail(std::string("missing parameter '") + name + "'");
    }
    long long parsed = 0;
    if (!parse_whole_integer(found->second, parsed) || parsed < least || parsed > most) {
        return fail(std::string("parameter '") + name + "' must be a whole number from " +
                    std::to_string(least) + " to " + std::to_string(most) + ", not " +
                    quoted(found->second));
    }
    value = parsed;
    return true;
}

bool QueryReader::integer(const char* name, int least, int most, int& value) {
    long long wide = 0;
    if (!integer(name, static_cast<long long>(least), static_cast<long long>(most), wide)) {
        return false;
    }
    value = static_cast<int>(wide);
    return true;
}

bool QueryReader::view(ViewBox& view) {
    DL::Coord x0 = 0;
    DL::Coord y0 = 0;
    DL::Coord x1 = 0;
    DL::Coord y1 = 0;
    const bool read =
        integer("x0", INT32_MIN, INT32_MAX, x0) && integer("y0", INT32_MIN, INT32_MAX, y0) &&
        integer("x1", INT32_MIN, INT32_MAX, x1) && integer("y1", INT32_MIN, INT32_MAX, y1) &&
        integer("w", 1, kMaxViewSide, view.width) && integer("h", 1, kMaxViewSide, view.height);
    if (!read) {
        return false;
    }
    if (x0 >= x1 || y0 >= y1) {
        return fail("the world box must have x0 < x1 and y0 < y1");
    }
    view.world = DL::Bounds(x0, y0, x1, y1);
    return true;
}

}  // namespace dltool::view
