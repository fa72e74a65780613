// Outlines in font units walked through FreeType and flattened into device points.
#include "glyph_outline_p.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace DL::cairo {

namespace {

// No curve of a glyph is cut into more pieces than this, however large it is drawn.
constexpr int kMostPieces = 64;

// Collects the contours of a FreeType outline as device points, flattening its curves.
class OutlineWalk {
public:
    // `scale_x` and `scale_y` take font units to device units; device y grows downward.
    OutlineWalk(double scale_x, double scale_y) : m_scaleX(scale_x), m_scaleY(scale_y) {}

    Contours walk(FT_Outline& outline) {
        FT_Outline_Funcs funcs{};
        funcs.move_to = &OutlineWalk::move_to;
        funcs.line_to = &OutlineWalk::line_to;
        funcs.conic_to = &OutlineWalk::conic_to;
        funcs.cubic_to = &OutlineWalk::cubic_to;
        FT_Outline_Decompose(&outline, &funcs, this);
        // Each contour ends on its first point again; the closing point is not repeated.
        Contours kept;
        for (std::vector<OL_Point>& contour : m_contours) {
            if (contour.size() > 1 && contour.front() == contour.back()) {
                contour.pop_back();
            }
            if (contour.size() > 1) {
                kept.push_back(std::move(contour));
            }
        }
        return kept;
    }

private:
    struct Spot {
        double x;
        double y;
    };

    Spot device(const FT_Vector* point) const {
        return {static_cast<double>(point->x) * m_scaleX,
                -static_cast<double>(point->y) * m_scaleY};
    }

    void add(const Spot& spot) {
        m_contours.back().push_back(
            OL_Point{static_cast<float>(spot.x), static_cast<float>(spot.y), 0.0f});
        m_last = spot;
    }

    // Enough pieces that no chord strays further than kTolerance from a curve whose control
    // polygon bends by `bend` device units.
    static int pieces_for(double bend) {
        const int pieces = static_cast<int>(std::ceil(std::sqrt(bend / kTolerance)));
        return std::clamp(pieces, 1, kMostPieces);
    }

    static OutlineWalk& of(void* user) { return *static_cast<OutlineWalk*>(user); }

    static int move_to(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        walk.m_contours.emplace_back();
        walk.add(walk.device(to));
        return 0;
    }

    static int line_to(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        walk.add(walk.device(to));
        return 0;
    }

    static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        const Spot a = walk.m_last;
        const Spot b = walk.device(control);
        const Spot c = walk.device(to);
        const int pieces = pieces_for(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y) / 4);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            const double u = 1.0 - t;
            walk.add({u * u * a.x + 2 * u * t * b.x + t * t * c.x,
                      u * u * a.y + 2 * u * t * b.y + t * t * c.y});
        }
        return 0;
    }

    static int cubic_to(const FT_Vector* first, const FT_Vector* second, const FT_Vector* to,
                        void* user) {
        OutlineWalk& walk = of(user);
        const Spot a = walk.m_last;
        const Spot b = walk.device(first);
        const Spot c = walk.device(second);
        const Spot d = walk.device(to);
        const double bend = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                                     std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
        const int pieces = pieces_for(0.75 * bend);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            const double u = 1.0 - t;
            walk.add(
                {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                 u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
        }
        return 0;
    }

    double m_scaleX;
    double m_scaleY;
    Spot m_last{0.0, 0.0};
    Contours m_contours;
};

}  // namespace

LoadedGlyph load_glyph(const GlyphSource& source, double scale_x, double scale_y, bool outline) {
    LoadedGlyph glyph;
    if (!source.face ||
        FT_Load_Glyph(source.face, source.index,
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return glyph;
    }
    FT_GlyphSlot slot = source.face->glyph;
    if (outline && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        glyph.contours = OutlineWalk(scale_x, scale_y).walk(slot->outline);
    }
    glyph.advance = static_cast<double>(slot->advance.x);
    return glyph;
}

// Each contour's signed area and centroid by the shoelace formula; holes run the other way
// round, so their areas subtract.
GlyphInk ink_of(const Contours& contours) {
    double twice_area = 0.0;
    double moment = 0.0;  // six times the first moment about the x axis
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    for (const std::vector<OL_Point>& contour : contours) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const OL_Point& a = contour[i];
            const OL_Point& b = contour[(i + 1) % contour.size()];
            const double cross = static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
            twice_area += cross;
            moment += cross * (static_cast<double>(a.y) + b.y);
            left = std::min(left, static_cast<double>(a.x));
            right = std::max(right, static_cast<double>(a.x));
        }
    }
    if (twice_area == 0.0) {
        return {};
    }
    return GlyphInk{std::fabs(twice_area) / 2, moment / (3 * twice_area), left, right};
}

}  // namespace DL::cairo
