// The few JSON forms the viewer's answers are written in.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "dl/types.h"

namespace dltool::view {

inline std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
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

}  // namespace dltool::view
