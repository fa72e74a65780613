// Drawables made of separate points: dots, markers and evenly spaced rows of dots.
#pragma once

#include "dl/polything.h"

namespace DL {

// A dot at each point, drawn from the last point to the first. Repeats of one device pixel in
// a row are drawn once; wide dots are squares when the list asks for square wide points.
class DL_EXPORT Polydot : public Polything {
public:
    Polydot(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a Polydot with the same points in the same order.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The n points starting at point `first`; null when they are not all there.
    Drawable* partial_clone(int first, int n) override;
    // One zero-length segment per point.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// A host marker at each point. It has no stream record.
class DL_EXPORT Polymarker : public Polything {
public:
    Polymarker(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a Polymarker with the same points in the same order and the same colour word.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
};

// `dot_count` dots from `origin`, each `step` from the one before. It has no stream record.
class DL_EXPORT RowOfDots : public FormDrawable {
public:
    RowOfDots(OL_RGB32 color, const Point& first_dot, const Point& dot_step, int dots);

    static int _drawable_type_dummy;

    // The first and the last dot.
    void add_bounds(Bounds& box) const override;
    // Matches a RowOfDots with the same origin, step and number of dots.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    // Dot i, saturated to the 32-bit plane.
    Point dot(int i) const;

    Point origin;
    Point step;
    int dot_count;

protected:
    void render(DisplayList& list, bool clipped) override;
};

}  // namespace DL
