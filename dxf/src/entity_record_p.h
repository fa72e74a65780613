// An entity of a DXF file as the reader hands it to the model builder: every pair it carries,
// in the order of the file.
//
// The reader splits the file at each group 0 into records. A record is the pairs from its
// group 0 (the kind: LINE, HATCH, LAYER ...) up to the next group 0, none left out and none
// interpreted, so that the builder of each kind can take whatever codes it needs, repeated
// codes and their order included. The entities that come in sequences carry what follows
// them: a POLYLINE its VERTEX records, an INSERT its ATTRIB records, up to their SEQEND.
//
//     void add_circle(const EntityRecord& record) {
//         const Vec center{record.own.real(10), record.own.real(20)};
//         const double radius = record.own.real(40);
//         const std::string layer = record.text(record.own.find(8), "0");
//     }
//
// Numbers are parsed once, when a pair is read; strings stay as the file's bytes until
// `text` turns them into UTF-8 in the file's encoding. A record and its pairs are valid for
// the one call that gets them: the reader reuses its storage for the next record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_p.h"
#include "pairs_p.h"

namespace DL::dxf {

// The pairs of one record (or one part of it), starting with the pair that heads it: its group
// 0, or the group 9 that names a header variable.
class PairSpan {
public:
    PairSpan() = default;
    PairSpan(const Pair* first, std::size_t count) : m_first(first), m_count(count) {}

    // The name of the group 0 it starts with.
    std::string_view kind() const { return m_count ? m_first->text : std::string_view{}; }
    // Every pair after the group 0, in the order of the file.
    const Pair* begin() const { return m_count ? m_first + 1 : m_first; }
    const Pair* end() const { return m_first + m_count; }
    std::size_t size() const { return m_count ? m_count - 1 : 0; }

    // The pair of `code` after the group 0, the last one where the code repeats (as a value
    // given twice is read: the later one wins); null when there is none. Codes that repeat
    // by design (vertices, knots, boundary edges) are read by walking the pairs instead.
    const Pair* find(int code) const;
    // The value of the pair `find` gives, or `otherwise` when there is none.
    double real(int code, double otherwise = 0.0) const;
    std::int64_t integer(int code, std::int64_t otherwise = 0) const;
    // An integer value kept inside int: 16- and 32-bit codes fit, a hostile 64-bit one is
    // clamped.
    int small(int code, int otherwise = 0) const;
    std::string_view bytes(int code) const;
    bool has(int code) const { return find(code) != nullptr; }

private:
    const Pair* m_first = nullptr;
    std::size_t m_count = 0;
};

// One record: its own pairs and the records that follow it in sequence (VERTEX, ATTRIB).
struct EntityRecord {
    PairSpan own;
    std::vector<PairSpan> parts;
    const TextEncoding* encoding = nullptr;

    std::string_view kind() const { return own.kind(); }
    // A string value in UTF-8: of `pair`, or `otherwise` when it is null.
    std::string text(const Pair* pair, std::string_view otherwise = {}) const;
    std::string text(int code, std::string_view otherwise = {}) const {
        return text(own.find(code), otherwise);
    }
};

}  // namespace DL::dxf
