// The walk over a DXF file: pairs into records, records by section to the model builder.
#include "reader_p.h"

#include <string>
#include <vector>

#include "encoding_p.h"
#include "entity_record_p.h"
#include "model_builder_p.h"

namespace DL::dxf {

namespace {

// Reads the pairs of a file, gathers them into records and hands each finished record to the model
// builder according to the section it lies in. A record is finished only when the next group 0
// that does not continue it arrives, so the work on a record runs one step behind the reading. The
// header is the exception: it arrives as one long record and is cut into variables, two of which
// set the text encoding shared by the records. Claimed counts are checked before the builder sees
// an entity.
enum class Section { none, header, tables, blocks, entities, objects, other };

// Records that belong to the entity before them, up to its SEQEND.
bool continues(std::string_view head, std::string_view kind) {
    return (head == "POLYLINE" && (kind == "VERTEX" || kind == "SEQEND")) ||
           (head == "INSERT" && (kind == "ATTRIB" || kind == "SEQEND"));
}

// Group codes whose value claims how many vertices, knots, points, loops or edges follow.
bool is_count(std::string_view kind, int code) {
    // The kind has to be looked at first, since a code counts in one kind and not in another: 72
    // is a count in a SPLINE but is not treated as one in a HATCH.
    if (kind == "LWPOLYLINE") {
        return code == 90;
    }
    if (kind == "SPLINE") {
        return code == 72 || code == 73 || code == 74;
    }
    if (kind == "LEADER") {
        return code == 76;
    }
    if (kind == "HATCH") {
        return code == 91 || code == 93 || code == 95 || code == 96 || code == 97 || code == 98 ||
               code == 78 || code == 79;
    }
    return false;
}

// UTF-16 text starts with its byte-order mark, or has a NUL beside each ASCII character.
bool looks_utf16(std::string_view file) {
    // Two bytes are enough to decide: "0" in UTF-16 is 30 00 or 00 30. A binary file starts with
    // two letters and so is not caught here.
    if (file.size() < 2) {
        return false;
    }
    const auto a = static_cast<unsigned char>(file[0]);
    const auto b = static_cast<unsigned char>(file[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a != 0 && b == 0) ||
           (a == 0 && b != 0);
}

class Walker {
public:
    Walker(std::string_view file, Model& model) : m_reader(file), m_builder(model) {}

    bool run(ReadFailure& failure) {
        Pair pair;
        bool ended = false;
        while (m_reader.next(pair, failure)) {
            if (pair.code == 999) {
                continue;  // a comment
            }
            if (pair.code == 0) {
                // The sequence is kept in one record by its first kind, so a VERTEX after a
                // POLYLINE is a part of it, but one after a LINE starts its own record. After
                // SEQEND the sequence is closed and the next group 0 starts a new record whatever
                // it is.
                if (!m_pairs.empty() && m_open && continues(m_pairs.front().text, pair.text)) {
                    m_open = pair.text != "SEQEND";
                    // The index is noted before the pair is added, so it is where the part's own
                    // group 0 will stand.
                    m_parts.push_back(m_pairs.size());
                    m_pairs.push_back(pair);
                    continue;
                }
                // Must come before the pairs are cleared, since the record's spans point into
                // them. It also runs for the EOF pair, which is what gets the last record out.
                if (!m_pairs.empty() && !finish_record(failure)) {
                    return false;
                }
                m_pairs.clear();
                m_parts.clear();
                m_open = true;
                if (pair.text == "EOF") {
                    ended = true;
                    // Whatever follows the EOF marker is not read.
                    break;
                }
            } else if (m_pairs.empty()) {
                failure = {pair.where() + ": group code " + std::to_string(pair.code) +
                               " before the first group 0",
                           pair.line, pair.offset};
                return false;
            }
            m_pairs.push_back(pair);
        }
        // The loop also ends when the reader fails, and only the message shows it; testing for the
        // EOF marker first would report a bad pair as a truncated file.
        if (!failure.message.empty()) {
            return false;
        }
        if (!ended) {
            m_reader.fail(failure, "the file ends before its EOF marker (truncated?)");
            return false;
        }
        return true;
    }

private:
    bool finish_record(ReadFailure& failure) {
        EntityRecord& record = m_record;
        // With a POLYLINE of 5 pairs, two VERTEX of 4 and a SEQEND of 2, m_parts is 5, 9, 13 and
        // m_pairs holds 15. The record's own span is then pairs 0 to 4, and the parts start at 5,
        // 9 and 13 with 4, 4 and 2 pairs.
        const std::size_t own_end = m_parts.empty() ? m_pairs.size() : m_parts.front();
        record.own = PairSpan(m_pairs.data(), own_end);
        record.parts.clear();
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            const std::size_t end = i + 1 < m_parts.size() ? m_parts[i + 1] : m_pairs.size();
            record.parts.emplace_back(m_pairs.data() + m_parts[i], end - m_parts[i]);
        }
        record.encoding = &m_encoding;
        const std::string_view kind = record.kind();
        // SECTION and ENDSEC are handled before the switch because they change the section that it
        // depends on.
        if (kind == "SECTION") {
            open_section(record.own);
            return true;
        }
        if (kind == "ENDSEC") {
            m_section = Section::none;
            return true;
        }
        switch (m_section) {
            case Section::tables:
                if (kind != "TABLE" && kind != "ENDTAB") {
                    m_builder.table_entry(record);
                }
                return true;
            case Section::blocks:
                if (kind == "BLOCK") {
                    m_builder.open_block(record);
                    return true;
                }
                if (kind == "ENDBLK") {
                    m_builder.close_block();
                    return true;
                }
                // Entities inside a block take the same path as those of the ENTITIES section,
                // counts included; the builder knows from open_block and close_block where they
                // belong.
                [[fallthrough]];
            case Section::entities:
                if (!check_counts(record.own, failure)) {
                    return false;
                }
                m_builder.entity(record);
                return true;
            case Section::objects:
                m_builder.object(record);
                return true;
            default:
                return true;
        }
    }

    void open_section(const PairSpan& section) {
        const std::string_view name = section.bytes(2);
        m_section = name == "HEADER"     ? Section::header
                    : name == "TABLES"   ? Section::tables
                    : name == "BLOCKS"   ? Section::blocks
                    : name == "ENTITIES" ? Section::entities
                    : name == "OBJECTS"  ? Section::objects
                                         : Section::other;
        if (m_section != Section::header) {
            return;
        }
        // The header holds no group 0: each variable is its group 9 and the pairs up to the
        // next one.
        const Pair* start = nullptr;
        // Runs one step past the last pair, where the end acts like another group 9 and sends off
        // the last variable; the end is tested before the code so that it is not read. With group
        // 9 at pairs 2 and 4 of 6, the spans sent are 2 to 3 and 4 to 5. The pairs before the
        // first group 9 belong to no variable.
        for (const Pair* pair = section.begin(); pair <= section.end(); ++pair) {
            if (pair != section.end() && pair->code != 9) {
                continue;
            }
            if (start) {
                header_variable(PairSpan(start, static_cast<std::size_t>(pair - start)));
            }
            start = pair;
        }
    }

    // The encoding is updated before the variable goes on to the builder, and each record points
    // to this same encoding, so a change here holds for the records after it.
    void header_variable(const PairSpan& variable) {
        if (variable.kind() == "$ACADVER") {
            m_encoding.set_version(variable.bytes(1));
        } else if (variable.kind() == "$DWGCODEPAGE") {
            m_encoding.set_code_page(variable.bytes(3));
        }
        m_builder.header_variable(variable);
    }

    // A claimed count is checked against the pairs that the entity holds (each item takes one
    // pair at least) before anything is made for it.
    bool check_counts(const PairSpan& span, ReadFailure& failure) const {
        for (const Pair& pair : span) {
            if (!is_count(span.kind(), pair.code)) {
                continue;
            }
            // The sign is tested before the cast, which would turn -1 into a huge count. Each
            // count is compared on its own with all pairs of the entity, a generous bound: with 30
            // pairs, 4 passes and 1000000 is refused.
            if (pair.integer >= 0 && static_cast<std::uint64_t>(pair.integer) <= span.size()) {
                continue;
            }
            const std::string message = std::string(span.kind()) + " claims " + quoted(pair.text) +
                                        " items (group code " + std::to_string(pair.code) +
                                        ") that the rest of the entity cannot hold";
            failure = {pair.where() + ": " + message, pair.line, pair.offset};
            return false;
        }
        return true;
    }

    PairReader m_reader;
    TextEncoding m_encoding;
    ModelBuilder m_builder;
    std::vector<Pair> m_pairs;         // of the record being read
    std::vector<std::size_t> m_parts;  // where its parts start in m_pairs
    bool m_open = true;                // its sequence has not ended with SEQEND
    // Reused for each record. Its spans point into m_pairs and hold only until that vector is
    // changed, so nothing may keep them after finish_record returns.
    EntityRecord m_record;
    Section m_section = Section::none;
};

}  // namespace

// Records reach the builder as they are finished, so after a failure the model may already hold
// what came before it and must not be taken for a whole drawing.
bool read_model(std::string_view file, Model& model, ReadFailure& failure) {
    if (looks_utf16(file)) {
        failure = {
            "line 1: the file is UTF-16 text; save the drawing as DXF in UTF-8 or its code "
            "page",
            1, -1};
        return false;
    }
    Walker walker(file, model);
    return walker.run(failure);
}

}  // namespace DL::dxf
