// DXF drawings written by the tests themselves: a few layers, blocks and entities as groups.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace DL::testing {

// One group: its code and its value.
struct DxfGroup {
    int code;
    std::string value;
};
using DxfGroups = std::vector<DxfGroup>;

// Builds the text of a DXF drawing: header variables, a layer table, blocks and entities, in
// the order of a file. Values are written as given.
class DxfText {
public:
    DxfText& variable(const std::string& name, int code, const std::string& value) {
        m_header += group(9, name) + group(code, value);
        return *this;
    }
    // A layer with its ACI colour (negative: off), line weight and flags (1: frozen).
    DxfText& layer(const std::string& name, int color, int weight = -3, int flags = 0,
                   const DxfGroups& more = {}) {
        m_layers += group(0, "LAYER") + group(2, name) + group(70, std::to_string(flags)) +
                    group(62, std::to_string(color)) + group(6, "CONTINUOUS") +
                    group(370, std::to_string(weight)) + groups(more);
        return *this;
    }
    // An entity of `kind` with its groups (layer, colour, coordinates ...).
    DxfText& entity(const std::string& kind, const DxfGroups& body) {
        m_entities += group(0, kind) + groups(body);
        return *this;
    }
    // A block with its base point and entities, each a kind and its groups.
    DxfText& block(const std::string& name, double x, double y,
                   const std::vector<std::pair<std::string, DxfGroups>>& entities) {
        m_blocks += group(0, "BLOCK") + group(8, "0") + group(2, name) + group(70, "0") +
                    group(10, number(x)) + group(20, number(y)) + group(30, "0") + group(3, name);
        for (const auto& [kind, body] : entities) {
            m_blocks += group(0, kind) + groups(body);
        }
        m_blocks += group(0, "ENDBLK") + group(8, "0");
        return *this;
    }

    std::string str() const {
        std::string text;
        if (!m_header.empty()) {
            text += section("HEADER", m_header);
        }
        if (!m_layers.empty()) {
            text += section("TABLES", group(0, "TABLE") + group(2, "LAYER") + group(70, "1") +
                                          m_layers + group(0, "ENDTAB"));
        }
        if (!m_blocks.empty()) {
            text += section("BLOCKS", m_blocks);
        }
        text += section("ENTITIES", m_entities);
        return text + group(0, "EOF");
    }

    static std::string number(double value) { return std::to_string(value); }
    static std::string group(int code, const std::string& value) {
        return std::to_string(code) + "\n" + value + "\n";
    }
    static std::string groups(const DxfGroups& body) {
        std::string text;
        for (const DxfGroup& each : body) {
            text += group(each.code, each.value);
        }
        return text;
    }

    // The same drawing as binary DXF: 2-byte group codes as since R13, or 1-byte ones (255
    // before a code above 254) as up to R12. Values are typed by the ranges of the format.
    static std::string binary(const std::string& text, bool short_codes = false) {
        std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
        std::istringstream lines(text);
        std::string code_line;
        std::string value;
        while (std::getline(lines, code_line) && std::getline(lines, value)) {
            const int code = std::stoi(code_line);
            if (!short_codes) {
                put(out, static_cast<std::uint16_t>(code), 2);
            } else if (code < 255) {
                out += static_cast<char>(code);
            } else {
                out += '\xff';
                put(out, static_cast<std::uint16_t>(code), 2);
            }
            const auto in = [code](int first, int last) { return code >= first && code <= last; };
            if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) {
                put(out, std::bit_cast<std::uint64_t>(std::strtod(value.c_str(), nullptr)), 8);
            } else if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) ||
                       in(1060, 1070)) {
                put(out, static_cast<std::uint64_t>(std::stoll(value)), 2);
            } else if (in(90, 99) || in(420, 459) || code == 1071) {
                put(out, static_cast<std::uint64_t>(std::stoll(value)), 4);
            } else if (in(160, 169)) {
                put(out, static_cast<std::uint64_t>(std::stoll(value)), 8);
            } else if (in(290, 299)) {
                put(out, static_cast<std::uint64_t>(std::stoll(value)), 1);
            } else {
                out += value;
                out += '\0';
            }
        }
        return out;
    }

private:
    static void put(std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(value >> (8 * i) & 0xFF);
        }
    }

    static std::string section(const std::string& name, const std::string& body) {
        return group(0, "SECTION") + group(2, name) + body + group(0, "ENDSEC");
    }

    std::string m_header;
    std::string m_layers;
    std::string m_blocks;
    std::string m_entities;
};

}  // namespace DL::testing
