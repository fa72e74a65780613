// Single points.
#pragma once

#include "dl/drawable.h"

namespace DL {

// A point drawn as one device dot in the rendition's colour.
class DL_EXPORT Dot : public FormDrawable {
public:
    Dot(OL_RGB32 color, const Point& position);

    static int _drawable_type_dummy;

    void add_bounds(Bounds& box) const override;
    // Matches a Dot at the same point.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // One segment, from the point to itself.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    Point point;  // display-list coordinates

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    // The dot colour handed to the host, or null for the rendition's.
    virtual const OL_RGB32* color_override() const;
};

// A dot with a colour of its own that the host uses instead of the rendition's. It has no
// stream record.
class DL_EXPORT ColorizedDot : public Dot {
public:
    ColorizedDot(OL_RGB32 color, const Point& position, OL_RGB32 override_color);

    static int _drawable_type_dummy;

    // Matches a ColorizedDot at the same point with the same dot colour.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    OL_RGB32 dot_color;

protected:
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    const OL_RGB32* color_override() const override;
};

}  // namespace DL
