// Lines: connected polylines, shaded polylines and independent segments.
#pragma once

#include "dl/polything.h"

namespace DL {

// One connected line through its points. A line that falls on a single device pixel is drawn
// as a dot, or as a square when it is wide and the list asks for square wide points.
class DL_EXPORT Polyline : public Polything {
public:
    Polyline(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a Polyline with the same points in the same order.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The n segments starting at segment `first`, as a new Polyline of n + 1 points; null when
    // they are not all there.
    Drawable* partial_clone(int first, int n) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// A polyline with a colour per point, shaded by the host. It has no stream record.
class DL_EXPORT GouraudPolyline : public Polyline {
public:
    // Copies the points and one colour per point (default heap). When either array cannot be
    // allocated the line holds no points.
    GouraudPolyline(OL_RGB32 color, int point_count, const Point* source,
                    const OL_RGB32* point_colors);
    ~GouraudPolyline() override;

    static int _drawable_type_dummy;

    // Matches a GouraudPolyline with the same points; colours are not compared.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    OL_RGB32* colors;  // owned, default heap, one per point

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// Independent segments, one per pair of points; an odd last point is ignored.
class DL_EXPORT Polysegment : public Polything {
public:
    Polysegment(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a Polysegment with the same points in the same order.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The n segments starting at segment `first`; null when they are not all there.
    Drawable* partial_clone(int first, int n) override;
    // Segment i runs from point 2i to point 2i + 1.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

}  // namespace DL
