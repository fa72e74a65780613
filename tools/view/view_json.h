// The few JSON forms the viewer's answers are written in.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dl/types.h"

namespace dltool::view {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 for a byte that
// starts none (a stray continuation, an overlong form, a surrogate, a cut-off sequence).
inline std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const bool overlong_or_surrogate =
        (lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
        (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90);
    return overlong_or_surrogate ? 0 : length;
}

// A JSON string of `text`; bytes that are not UTF-8 (names from files in other code pages)
// become U+FFFD, so that the answer always parses.
inline std::string json_string(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8_sequence(text);
        if (length == 0) {
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out + "\"";
}

inline std::string json_box(const DL::Bounds& box) {
    std::ostringstream out;
    out << "[" << box.min.x << ", " << box.min.y << ", " << box.max.x << ", " << box.max.y << "]";
    return out.str();
}

// A number as JSON takes it: finite, else 0; as exact as a double reads back.
inline std::string json_number(double value) {
    if (!(value == value) || value > 1e300 || value < -1e300) {
        return "0";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::string json_point(DL::PointTemplate<double> at) {
    return "[" + json_number(at.x) + ", " + json_number(at.y) + "]";
}

inline std::string json_points(const std::vector<DL::PointTemplate<double>>& points) {
    std::string out = "[";
    for (const DL::PointTemplate<double>& at : points) {
        out += (out.size() > 1 ? ", " : "") + json_point(at);
    }
    return out + "]";
}

}  // namespace dltool::view
