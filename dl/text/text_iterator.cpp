// The segments of a text: its bounds, its box, or its character outlines.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "dl/display_list.h"
#include "dl/encoded_text.h"
#include "dl/heap.h"
#include "dl/text.h"
#include "dl/text_context.h"
#include "text/text_transform_p.h"

namespace DL {

namespace {

// The box-only segments after the first, which runs along the bottom edge: the rest of the
// rectangle, its two middle lines and its two diagonals, as corners of the bounds x0 y0 x1 y1
// with m for the middle.
enum Side { kX0, kX1, kY0, kY1, kMiddleX, kMiddleY };
struct BoxSegment {
    Side start_x, start_y, end_x, end_y;
};
constexpr BoxSegment kBoxSegments[] = {{kX1, kY0, kX1, kY1},
                                       {kX1, kY1, kX0, kY1},
                                       {kX0, kY1, kX0, kY0},
                                       {kMiddleX, kY0, kMiddleX, kY1},
                                       {kX0, kMiddleY, kX1, kMiddleY},
                                       {kX0, kY0, kX1, kY1},
                                       {kX0, kY1, kX1, kY0}};
constexpr int kBoxOnlySegments = 1 + static_cast<int>(std::size(kBoxSegments));
// The box phase gives the four edges of the text box.
constexpr int kBoxEdges = 4;

Coord side_of(const Bounds& box, Side side) {
    // The middle, halved toward zero, computed wide so that no sum overflows.
    auto middle = [](Coord a, Coord b) {
        return static_cast<Coord>((std::int64_t{a} + std::int64_t{b}) / 2);
    };
    switch (side) {
        case kX0:
            return box.min.x;
        case kX1:
            return box.max.x;
        case kY0:
            return box.min.y;
        case kY1:
            return box.max.y;
        case kMiddleX:
            return middle(box.min.x, box.max.x);
        case kMiddleY:
            break;
    }
    return middle(box.min.y, box.max.y);
}

Point segment_point(const PointTemplate<double>& world) {
    return Point(segment_coordinate(world.x), segment_coordinate(world.y));
}

}  // namespace

DrawableVectorIteratorText::DrawableVectorIteratorText(Text* text, bool box_only)
    : m_pTextDrawable(text), m_bBoxOnly(box_only) {
    initialize(text);  // a text has no fast segments, so this leaves the iterator done
    done = false;
    if (box_only) {
        const Bounds& box = text->m_bounds;
        current = Vector{Point(box.min.x, box.min.y), Point(box.max.x, box.min.y)};
        return;
    }
    DisplayList* list = text->m_pDisplayList;
    if (!list || !text->set_text_attributes(*list)) {
        done = true;
        return;
    }
    start_outlines();
}

// Measures the string once: its box and its accumulated widths.
void DrawableVectorIteratorText::start_outlines() {
    Text& text = *m_pTextDrawable;
    DisplayList& list = *text.m_pDisplayList;
    if (!list.text_context() || !text.m_pFont || !text.m_pText) {
        done = true;
        return;
    }
    OL_Ref<OL_Text_Context> context(list.text_context());
    context->realize_font(*text.m_pFont);
    m_bGreeked = text.is_text_greeked(text.height(list), list.second_transform());
    m_phase = m_bGreeked ? kBoxPhase : kOutlinePhase;
    const int count = text.m_pText->length();
    if (count > 0) {
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count);
        m_pWidths = static_cast<float*>(OX_AllocateMemory(bytes, nullptr));
        if (!m_pWidths) {
            m_bComplete = false;
            done = true;
            return;
        }
        std::memset(m_pWidths, 0, bytes);
    }
    text.accumulated_normalized_widths(m_pWidths);
    text.get_text_bbox(m_corners);
    if (!make_segment()) {
        next();
    }
}

DrawableVectorIteratorText::~DrawableVectorIteratorText() {
    OX_ReleaseMemory(m_pWidths);
}

Vector* DrawableVectorIteratorText::next_of_box_only() {
    if (done) {
        return nullptr;
    }
    if (++m_step >= kBoxOnlySegments) {
        done = true;
        m_step = kBoxOnlySegments - 1;
        return nullptr;
    }
    const Bounds& box = m_pTextDrawable->m_bounds;
    const BoxSegment& segment = kBoxSegments[m_step - 1];
    current = Vector{Point(side_of(box, segment.start_x), side_of(box, segment.start_y)),
                     Point(side_of(box, segment.end_x), side_of(box, segment.end_y))};
    return &current;
}

Vector* DrawableVectorIteratorText::next() {
    if (m_bBoxOnly) {
        return next_of_box_only();
    }
    bool made = false;
    while (!done && !made) {
        ++m_step;
        if (m_phase == kBoxPhase) {
            done = m_step >= kBoxEdges;
        } else if (m_step >= m_cSegments) {
            ++m_character;
            m_step = 0;
            done = m_character >= m_pTextDrawable->m_pText->length();
        }
        if (!done) {
            made = make_segment();
        }
    }
    return done ? nullptr : &current;
}

Vector* DrawableVectorIteratorText::prev() {
    return nullptr;
}

bool DrawableVectorIteratorText::make_segment() {
    if (m_phase == kBoxPhase) {
        current = Vector{segment_point(m_corners[m_step]),
                         segment_point(m_corners[(m_step + 1) % kBoxEdges])};
        return true;
    }
    return make_outline_segment();
}

bool DrawableVectorIteratorText::load_outline() {
    Text& text = *m_pTextDrawable;
    m_outline = OL_Ref<const OL_Contour_Set>();
    m_cSegments = 0;
    if (m_character >= text.m_pText->length()) {
        return false;
    }
    if (m_character == 0) {
        m_pen = text.m_position;
    }
    PointTemplate<double> next_pen = m_pen;
    m_outline =
        text.get_character_contour(m_character, m_pWidths, m_pen, m_corners, next_pen, m_matrix);
    m_pen = next_pen;  // the pen moves on over characters without an outline too
    if (!m_outline) {
        return false;
    }
    const OL_Contour_Set_Data& data = m_outline->data();
    if (data.contour_count() == 0 || data.total_point_count() == 0) {
        return false;
    }
    m_pPoints = data.points();
    m_cContours = data.contour_count();
    m_pContourLengths = data.contour_sizes();
    m_cSegments = data.total_point_count();  // every contour is closed: a segment per point
    m_contour = 0;
    m_firstPoint = 0;
    m_point = 0;
    m_cContourPoints = m_pContourLengths[0];
    return true;
}

bool DrawableVectorIteratorText::make_outline_segment() {
    if (m_step == 0) {
        if (!load_outline()) {
            return false;
        }
    } else {
        ++m_point;
    }
    // On to the next contour at the end of one, passing over contours without points.
    while (m_point >= m_cContourPoints) {
        if (m_contour + 1 >= m_cContours) {
            return false;
        }
        m_firstPoint += m_cContourPoints;
        ++m_contour;
        m_point = 0;
        m_cContourPoints = m_pContourLengths[m_contour];
    }
    set_current(m_pPoints[m_firstPoint + m_point],
                m_pPoints[m_firstPoint + (m_point + 1) % m_cContourPoints]);
    return true;
}

void DrawableVectorIteratorText::set_current(const OL_Point& start, const OL_Point& end) {
    OL_Point ends[2] = {start, end};
    m_matrix.transform(2, ends, ends);
    const TextTransform transform = TextTransform::of(*m_pTextDrawable->m_pDisplayList);
    current = Vector{segment_point(transform.to_world(ends[0])),
                     segment_point(transform.to_world(ends[1]))};
}

}  // namespace DL
