// libFuzzer target for the DXF importer. An input that starts as a DXF file does (its first
// group 0, a comment, a byte-order mark or the binary sentinel) is imported as it is, so that real
// parts and their mutations exercise the reader. Any other input is a program for a drawing: its
// bytes choose layers, blocks (among them chains of blocks inside blocks, thousands deep), inserts
// with arrays of copies, hatches with every kind of boundary edge and pattern, texts and curves,
// and the numbers they hold, from the ordinary to the end of the double range; the drawing is
// written as DXF text and imported. Raw bytes rarely make a drawing that means anything, and the
// faults that matter most (copies that draw nothing, patterns far from the origin, deep nesting)
// need one.
//
// The import either gives a sound list, which is then written and read back through another
// importer's callbacks to the same bytes, or is refused with a message and leaves the list
// empty. Nothing may crash, hang, allocate beyond what the input could describe, or trip a
// sanitizer. Run a finding with DL_FUZZ_TRACE=1 to see the drawing it wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dl/display_list.h"
#include "dl/dxf/import.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/tree_check.h"
#include "fuzz_input.h"

namespace {

using DL::fuzz::FuzzInput;

constexpr const char* kTarget = "dxf_import_fuzz";

// Writes a drawing from the fuzzer's choices.
class DrawingProgram {
public:
    explicit DrawingProgram(FuzzInput& input) : m_in(input) {}

    std::string write() {
        header();
        tables();
        blocks();
        section("ENTITIES");
        const unsigned count = m_in.below(12);
        for (unsigned i = 0; i < count; ++i) {
            entity(origin());
        }
        if (m_chainTop >= 0) {
            insert_of(chain_name(m_chainTop), m_chainLook, {0.0, 0.0});
        }
        end_section();
        pair(0, "EOF");
        return m_out;
    }

private:
    struct At {
        double x;
        double y;
    };

    void pair(int code, const std::string& value) {
        m_out += std::to_string(code);
        m_out += '\n';
        m_out += value;
        m_out += '\n';
    }
    void pair(int code, double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        pair(code, std::string(text));
    }
    void integer(int code, long value) { pair(code, std::to_string(value)); }
    void section(const char* name) {
        pair(0, "SECTION");
        pair(2, name);
    }
    void end_section() { pair(0, "ENDSEC"); }

    // Numbers as drawings hold them, and the ones that break arithmetic.
    double number() {
        static constexpr double kValues[] = {0.0,
                                             1.0,
                                             -1.0,
                                             0.5,
                                             2.0,
                                             10.0,
                                             100.0,
                                             1e3,
                                             1e6,
                                             1e9,
                                             1e15,
                                             1e17,
                                             3e17,
                                             1e300,
                                             1e308,
                                             -1e308,
                                             9007199254740992.0,
                                             1e-9,
                                             360.0,
                                             90.0,
                                             -90.0};
        const std::uint8_t kind = m_in.byte();
        if (kind < 160) {
            return static_cast<double>(static_cast<std::int8_t>(m_in.byte())) / 4.0;
        }
        if (kind < 240) {
            return kValues[m_in.below(std::size(kValues))];
        }
        return std::bit_cast<double>(m_in.take<std::uint64_t>());
    }
    long count() {
        static constexpr long kCounts[] = {0, 1, 2, 3, 10, 100, 1000, 30000, 32767, 1000000};
        return m_in.flag() ? kCounts[m_in.below(std::size(kCounts))] : m_in.below(5);
    }
    // Copies along one side of an insert array: often a few, as often enough that the array
    // passes any budget.
    long copies() {
        switch (m_in.below(4)) {
            case 0:
                return 1 + m_in.below(4);
            case 1:
                return 30000;
            case 2:
                return 1000000;
            default:
                return count();
        }
    }
    // Where an entity lies: mostly near the origin, sometimes where doubles run out of digits.
    At origin() {
        static constexpr double kFar[] = {1e6, 1e12, 1e15, 1e17, 3e17, -1e17, 1e300};
        if (m_in.below(4) == 0) {
            return {kFar[m_in.below(std::size(kFar))], kFar[m_in.below(std::size(kFar))]};
        }
        return {number(), number()};
    }
    void point(int x_code, At origin) {
        pair(x_code, origin.x + number());
        pair(x_code + 10, origin.y + number());
    }

    void header() {
        section("HEADER");
        static constexpr int kUnits[] = {0, 1, 4, 6, 2, 99};
        pair(9, "$INSUNITS");
        integer(70, kUnits[m_in.below(std::size(kUnits))]);
        if (m_in.flag()) {
            pair(9, "$ACADVER");
            pair(1, m_in.flag() ? "AC1009" : "AC1032");
        }
        end_section();
    }

    void tables() {
        section("TABLES");
        pair(0, "TABLE");
        pair(2, "LAYER");
        m_layers = m_in.below(4);
        for (unsigned i = 0; i < m_layers; ++i) {
            pair(0, "LAYER");
            pair(2, "L" + std::to_string(i));
            integer(70, m_in.flag() ? 1 : 0);       // frozen
            integer(62, m_in.flag() ? -3 : 1 + i);  // off when negative
        }
        pair(0, "ENDTAB");
        end_section();
    }

    std::string layer() {
        const unsigned choice = m_in.below(m_layers + 2);
        return choice < m_layers ? "L" + std::to_string(choice) : choice == m_layers ? "0" : "X";
    }
    static std::string chain_name(long level) { return "C" + std::to_string(level); }

    void look() {
        pair(8, layer());
        if (m_in.flag()) {
            integer(62, m_in.below(258));
        }
        if (m_in.flag()) {
            pair(230, m_in.flag() ? -1.0 : 1.0);
        }
    }

    void blocks() {
        section("BLOCKS");
        m_blocks = m_in.below(6);
        for (unsigned i = 0; i < m_blocks; ++i) {
            block_head("B" + std::to_string(i));
            const unsigned count = m_in.below(5);  // none: an empty block
            for (unsigned e = 0; e < count; ++e) {
                entity({0.0, 0.0});
            }
            pair(0, "ENDBLK");
        }
        if (m_in.below(3) == 0) {
            chain();
        }
        end_section();
    }

    void block_head(const std::string& name) {
        pair(0, "BLOCK");
        pair(8, "0");
        pair(2, name);
        integer(70, 0);
        point(10, {0.0, 0.0});
    }

    // Blocks inside blocks: each inserts the one below it through the same transform.
    void chain() {
        static constexpr long kDepths[] = {2, 15, 16, 17, 100, 2000, 20000, 50000};
        const long depth = kDepths[m_in.below(std::size(kDepths))];
        m_chainLook = m_in.below(4);
        block_head(chain_name(0));
        entity({0.0, 0.0});
        pair(0, "ENDBLK");
        for (long level = 1; level <= depth; ++level) {
            block_head(chain_name(level));
            insert_of(chain_name(level - 1), m_chainLook, {0.0, 0.0});
            pair(0, "ENDBLK");
        }
        m_chainTop = depth;
    }

    // An insert plain, mirrored, unevenly scaled or turned.
    void insert_of(const std::string& name, unsigned transform, At at) {
        pair(0, "INSERT");
        pair(8, "0");
        pair(2, name);
        pair(10, at.x);
        pair(20, at.y);
        if (transform == 1) {
            pair(41, -1.0);
        } else if (transform == 2) {
            pair(42, 2.0);
        } else if (transform == 3) {
            pair(50, 30.0);
        }
    }

    void entity(At at) {
        switch (m_in.below(14)) {
            case 0:
                pair(0, "LINE");
                look();
                point(10, at);
                point(11, at);
                break;
            case 1:
                pair(0, "CIRCLE");
                look();
                point(10, at);
                pair(40, number());
                break;
            case 2:
                pair(0, "ARC");
                look();
                point(10, at);
                pair(40, number());
                pair(50, number());
                pair(51, number());
                break;
            case 3:
                pair(0, "ELLIPSE");
                look();
                point(10, at);
                point(11, {0.0, 0.0});
                pair(40, number());
                pair(41, number());
                pair(42, number());
                break;
            case 4:
                lightweight_polyline(at);
                break;
            case 5:
                polyline(at);
                break;
            case 6:
                spline(at);
                break;
            case 7:
            case 8:
                hatch(at);
                break;
            case 9:
                insert(at);
                break;
            case 10:
                pair(0, m_in.flag() ? "TEXT" : "ATTRIB");
                look();
                point(10, at);
                point(11, at);
                pair(40, number());
                pair(50, number());
                integer(72, m_in.below(6));
                integer(73, m_in.below(4));
                pair(1, m_in.flag() ? "%%d\\U+4F60text" : "x");
                break;
            case 11:
                pair(0, "MTEXT");
                look();
                point(10, at);
                pair(40, number());
                integer(71, m_in.below(11));
                if (m_in.flag()) {
                    point(11, {0.0, 0.0});
                } else {
                    pair(50, number());
                }
                pair(3, "{\\fArial|b1;chunk\\P}");
                pair(1, "\\S1^2;\\Ptail");
                break;
            case 12:
                pair(0, m_in.flag() ? "SOLID" : "3DFACE");
                look();
                for (int corner = 0; corner < 4; ++corner) {
                    point(10 + corner, at);
                }
                break;
            default:
                pair(0, m_in.flag() ? "DIMENSION" : "WIPEOUT");
                look();
                pair(2, block_name());
                point(10, at);
                break;
        }
    }

    std::string block_name() {
        const unsigned choice = m_in.below(m_blocks + 2);
        if (choice < m_blocks) {
            return "B" + std::to_string(choice);
        }
        return choice == m_blocks && m_chainTop >= 0 ? chain_name(m_chainTop) : "NONE";
    }

    void insert(At at) {
        pair(0, "INSERT");
        look();
        pair(2, block_name());
        point(10, at);
        if (m_in.flag()) {
            pair(41, number());
            pair(42, number());
        }
        if (m_in.flag()) {
            pair(50, number());
        }
        if (m_in.flag()) {
            integer(70, copies());
            integer(71, copies());
            pair(44, number());
            pair(45, number());
        }
    }

    void lightweight_polyline(At at) {
        pair(0, "LWPOLYLINE");
        look();
        const long vertices = m_in.below(6);
        integer(90, m_in.flag() ? count() : vertices);
        integer(70, m_in.below(2));
        for (long i = 0; i < vertices; ++i) {
            point(10, at);
            if (m_in.flag()) {
                pair(42, number());
            }
        }
    }

    void polyline(At at) {
        pair(0, "POLYLINE");
        look();
        integer(70, m_in.below(128));
        const unsigned vertices = m_in.below(6);
        for (unsigned i = 0; i < vertices; ++i) {
            pair(0, "VERTEX");
            pair(8, "0");
            point(10, at);
            pair(42, number());
        }
        pair(0, "SEQEND");
    }

    void spline(At at) {
        pair(0, "SPLINE");
        look();
        integer(70, m_in.below(16));
        integer(71, m_in.below(5));
        const unsigned knots = m_in.below(10);
        const unsigned controls = m_in.below(7);
        integer(72, knots);
        integer(73, controls);
        double knot = 0.0;
        for (unsigned i = 0; i < knots; ++i) {
            knot += m_in.flag() ? 1.0 : 0.0;
            pair(40, m_in.below(8) == 0 ? number() : knot);
        }
        for (unsigned i = 0; i < controls; ++i) {
            point(10, at);
            if (m_in.flag()) {
                pair(41, number());
            }
        }
        const unsigned fits = m_in.below(4);
        for (unsigned i = 0; i < fits; ++i) {
            point(11, at);
        }
    }

    void hatch(At at) {
        static const char* const kPatterns[] = {"SOLID", "ANSI31", "ANSI37", "NET", "LINE", "X"};
        const unsigned pattern = m_in.below(std::size(kPatterns));
        pair(0, "HATCH");
        look();
        point(10, {0.0, 0.0});
        pair(2, kPatterns[pattern]);
        integer(70, pattern == 0 ? 1 : 0);
        integer(71, 0);
        const unsigned loops = m_in.below(4);
        integer(91, loops);
        for (unsigned loop = 0; loop < loops; ++loop) {
            if (m_in.flag()) {
                polyline_loop(at);
            } else {
                edge_loop(at);
            }
            integer(97, 0);
        }
        integer(75, 0);
        integer(76, 1);
        if (pattern != 0) {
            pair(52, number());
            pair(41, m_in.flag() ? number() : 1.0);
            integer(77, 0);
            integer(78, 1);
        }
        integer(98, 0);
    }

    void polyline_loop(At at) {
        integer(92, 2);
        const bool bulges = m_in.flag();
        integer(72, bulges ? 1 : 0);
        integer(73, 1);
        const unsigned vertices = m_in.below(6);
        integer(93, vertices);
        for (unsigned i = 0; i < vertices; ++i) {
            point(10, at);
            if (bulges) {
                pair(42, number());
            }
        }
    }

    void edge_loop(At at) {
        integer(92, 1);
        const unsigned edges = m_in.below(6);
        integer(93, edges);
        for (unsigned i = 0; i < edges; ++i) {
            const unsigned type = 1 + m_in.below(4);
            integer(72, type);
            point(10, at);
            if (type == 1 || type == 3) {
                point(11, type == 1 ? at : At{0.0, 0.0});
            }
            if (type == 2 || type == 3) {
                pair(40, number());
                pair(50, number());
                pair(51, number());
                integer(73, m_in.below(2));
            }
            if (type == 4) {
                integer(94, 3);
                integer(73, 0);
                integer(74, 0);
                integer(95, 0);
                integer(96, 0);
            }
        }
    }

    FuzzInput& m_in;
    std::string m_out;
    unsigned m_layers = 0;
    unsigned m_blocks = 0;
    long m_chainTop = -1;
    unsigned m_chainLook = 0;
};

// Inputs that start as DXF files do are read as they are: a first group 0 (its code padded or
// not), a writer's comment, a UTF-8 byte-order mark, or the binary sentinel. The test takes
// several bytes, so that mutations of a program seldom turn it into raw text.
bool looks_like_dxf(const std::uint8_t* data, std::size_t size) {
    const std::string_view start(reinterpret_cast<const char*>(data),
                                 std::min<std::size_t>(size, 8));
    for (const std::string_view opening :
         {"0\n", "0\r\n", "  0\n", "  0\r\n", "999\n", "999\r\n", "\xEF\xBB\xBF", "AutoCAD "}) {
        if (start.substr(0, opening.size()) == opening) {
            return true;
        }
    }
    return false;
}

void check_import(std::string_view text) {
    DL::dxf::Importer importer;
    DL::DisplayList list;
    const DL::dxf::ImportReport report = importer.import_text(text, list);
    if (!report.ok) {
        if (report.error.empty() || list.root_group()->first_drawable()) {
            DL::fuzz::fail(kTarget, "a refusal names its reason and adds nothing");
        }
        return;
    }
    long reported = 0;
    for (const auto& [kind, count] : report.not_drawn) {
        reported += count;
    }
    if (report.entities_drawn + reported != report.entities_read) {
        DL::fuzz::fail(kTarget, "entities drawn and not drawn do not add up to those read");
    }
    if (!DL::check_tree(list).empty()) {
        DL::fuzz::fail(kTarget, "the imported list's tree is unsound");
    }
    std::vector<unsigned char> bytes;
    if (!DL::write_list_to_memory(list, bytes,
                                  DL::dxf::StreamSession(importer.palette()).callbacks())) {
        DL::fuzz::fail(kTarget, "the imported list cannot be written");
    }
    DL::dxf::Importer other;
    DL::DisplayList copy;
    std::vector<unsigned char> again;
    if (!DL::read_list_from_memory(copy, bytes.data(), bytes.size(),
                                   DL::dxf::StreamSession(other.palette()).callbacks()) ||
        !DL::write_list_to_memory(copy, again,
                                  DL::dxf::StreamSession(other.palette()).callbacks()) ||
        again != bytes) {
        DL::fuzz::fail(kTarget, "the list read back writes other bytes");
    }
    list.draw();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (looks_like_dxf(data, size)) {
        check_import(std::string_view(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    FuzzInput input(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    const std::string drawing = DrawingProgram(input).write();
    // DL_FUZZ_TRACE=1 shows the drawing a replayed finding writes.
    if (std::getenv("DL_FUZZ_TRACE")) {
        std::fwrite(drawing.data(), 1, drawing.size(), stderr);
    }
    check_import(drawing);
    return 0;
}
