// DXF drawings written by the tests themselves: a few layers, blocks and entities as groups.
#pragma once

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

private:
    static std::string section(const std::string& name, const std::string& body) {
        return group(0, "SECTION") + group(2, name) + body + group(0, "ENDSEC");
    }

    std::string m_header;
    std::string m_layers;
    std::string m_blocks;
    std::string m_entities;
};

}  // namespace DL::testing
