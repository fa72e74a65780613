// Ellipses: whole outlines, arcs, filled wedges, and arcs or wedges with a colour of their own.
#pragma once

#include <cstdint>

#include "dl/draw_context.h"
#include "dl/drawable.h"
#include "dl/host_types.h"
#include "dl/vector_iterator.h"

namespace DL {

// A whole ellipse outline around an integer centre, with integer radii along its own axes and
// a tilt of those axes. It bounds itself by the square that holds it at any tilt, and splits
// itself into a number of segments that grows with the square root of its size on the screen
// of `m_pDisplayList` (scale 1 without one). Angles are radians.
class DL_EXPORT Ellipse : public FormDrawable {
public:
    Ellipse(DisplayList* list, const OL_RGB32& color_word, const Point& center,
            std::int32_t x_radius, std::int32_t y_radius, float tilt)
        : FormDrawable(color_word),
          m_center(center),
          m_xRadius(x_radius),
          m_yRadius(y_radius),
          m_tilt(tilt),
          m_reserved(0.0f),
          m_pDisplayList(list) {}

    static int _drawable_type_dummy;

    // The most segments any ellipse is split into. A whole ellipse gets about 4√R segments for
    // a screen radius of R device units, so every whole ellipse less than 2²⁸ device units
    // across keeps its count (some hundred thousand screens); the bound only meets ellipses
    // larger than that and arcs that wind round many times, and keeps the points of their
    // iterators below a megabyte.
    static constexpr int kMostSegments = 1 << 16;

    // Widens `box` by the square of half-side max(m_xRadius, m_yRadius) around the centre,
    // whatever the angles; sides beyond the 32-bit range stop at its limits.
    void add_bounds(Bounds& box) const override;
    // Matches an Ellipse with the same centre, radii and tilt.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The segments follow the list's current scale.
    bool has_fixed_representation() const override;
    // Segments are reached only through create_vector_iterator.
    bool supports_fast_vector_iterator() const override;
    // About 4√R segments for a whole ellipse whose larger radius is R device units; at least 2
    // and at most kMostSegments.
    int get_vector_count() const override;
    // Null when memory runs out.
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    // The angular range drawn, radians; a whole ellipse runs from 0 to 2π.
    virtual float start_angle() const;
    virtual float end_angle() const;

    // A new array of get_vector_count() + 1 world points along the ellipse from start_angle()
    // to end_angle(), owned by the caller (release with OX_ReleaseMemory), and its length.
    // When memory runs out `points` is null and `count` 0.
    void generateVectors(OL_DCI_Point*& points, int& count) const;
    // Whether a direction seen from the centre falls inside the angular range.
    bool isWithinBounds(const OL_Vector& direction) const;
    // The same angle in [0, 2π), in single precision; an angle too large to keep a fraction
    // counts as 0.
    static float normalize_angle(float angle);

    Point m_center;               // world units
    std::int32_t m_xRadius;       // along the ellipse's own x axis, world units
    std::int32_t m_yRadius;       // along its own y axis, world units
    float m_tilt;                 // rotation of the axes, radians; handed to the host unchanged
    float m_reserved;             // travels with the stream record, read by nothing else
    DisplayList* m_pDisplayList;  // whose scale sets the segment count; not owned

private:
    PointTemplate<double> scale_of_list() const;

protected:
    using EllipseEntry = OL_Device_Action<OL_Ellipse_Action>::Entry;

    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;

    // Hands the ellipse to one device entry: the centre through the list's transform, the radii
    // scaled and rounded to nearest (`round_radii`) or truncated.
    void draw_through(DisplayList& list, const EllipseEntry& entry, bool round_radii,
                      const OL_RGB32* color_override);
    bool same_shape(const Ellipse& other) const;
};

// The outline of an ellipse between a start and an end angle.
class DL_EXPORT EllipticalArc : public Ellipse {
public:
    EllipticalArc(DisplayList* list, const OL_RGB32& color_word, const Point& center,
                  std::int32_t x_radius, std::int32_t y_radius, float tilt, float start, float end)
        : Ellipse(list, color_word, center, x_radius, y_radius, tilt),
          m_startAngle(start),
          m_endAngle(end) {}

    static int _drawable_type_dummy;

    // Matches a drawable of this class with the same centre, radii, tilt and angles.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;
    float start_angle() const override;
    float end_angle() const override;

    float m_startAngle;  // radians
    float m_endAngle;    // radians

protected:
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    bool same_arc(const EllipticalArc& other) const;
};

// The filled wedge of an ellipse between a start and an end angle.
class DL_EXPORT EllipticalPie : public EllipticalArc {
public:
    EllipticalPie(DisplayList* list, const OL_RGB32& color_word, const Point& center,
                  std::int32_t x_radius, std::int32_t y_radius, float tilt, float start, float end)
        : EllipticalArc(list, color_word, center, x_radius, y_radius, tilt, start, end) {}

    static int _drawable_type_dummy;

    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// An arc (`m_bOutline`) or a wedge that hands the device a colour of its own instead of the
// rendition's. It has no stream record.
class DL_EXPORT ColorizedEllipse : public EllipticalArc {
public:
    ColorizedEllipse(DisplayList* list, const OL_RGB32& color_word, const Point& center,
                     std::int32_t x_radius, std::int32_t y_radius, float tilt, float start,
                     float end, const OL_RGB32& override_color, bool outline)
        : EllipticalArc(list, color_word, center, x_radius, y_radius, tilt, start, end),
          m_color(override_color),
          m_bOutline(outline) {}

    static int _drawable_type_dummy;

    // Matches a ColorizedEllipse with the same shape, angles, outline flag and colour.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    OL_RGB32 m_color;  // handed to the device as the overriding colour
    bool m_bOutline;   // true: an arc outline; false: a filled wedge

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// Hands out an ellipse's segments. All points are generated once, when the iterator is made,
// from the list's scale at that moment; the iterator must not outlive its ellipse.
class DL_EXPORT DrawableVectorIteratorEllipse : public DrawableVectorIterator {
public:
    // Starts on segment 0; done from the start when the points could not be allocated.
    explicit DrawableVectorIteratorEllipse(Ellipse* walked);
    ~DrawableVectorIteratorEllipse() override;

    Vector* next() override;
    Vector* prev() override;
    // Loads segment i (0 ≤ i < the segment count) into the current segment; any other index,
    // or no points, leaves the iterator done.
    virtual void get_vector(int i);

private:
    int m_index = 0;                    // the segment of `current`
    int m_count = 0;                    // segments
    OL_DCI_Point* m_pPoints = nullptr;  // m_count + 1 world points; owned, host heap
    const Ellipse* m_pEllipse;          // not owned
};

}  // namespace DL
