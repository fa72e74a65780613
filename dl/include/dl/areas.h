// Filled drawables: polygons and triangle strips, flat, shaded and textured.
#pragma once

#include "dl/polything.h"

namespace DL {

// One filled polygon. It has no stream record.
class DL_EXPORT Polygon : public Polything {
public:
    Polygon(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a Polygon with the same points in the same order and the same colour word.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The closed outline: point i to point i + 1, the last back to point 0.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

protected:
    void render(DisplayList& list, bool clipped) override;
};

// A triangle strip: points i, i + 1 and i + 2 make triangle i.
class DL_EXPORT PolytriangleWithNoBorder : public Polything {
public:
    PolytriangleWithNoBorder(OL_RGB32 color, int point_count, const Point* source,
                             OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    // Matches a strip of the same class with the same points in the same order.
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
    // The strip's outline, walked from point 0 through the even points up and the odd points
    // back down: for five points the edges 0-2, 2-4, 4-3, 3-1, 1-0.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    // Point of the strip at position `vertex` of its outline walk.
    int outline_vertex(int vertex) const;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    // The dump line's label and the bytes of the object and the arrays it owns.
    virtual const char* dump_label() const;
    virtual std::size_t dump_bytes() const;
};

// A strip that also draws its outline one pixel wide when the rendition's fill style is 0x40
// and the top byte of its colour is 0xFF.
class DL_EXPORT Polytriangle : public PolytriangleWithNoBorder {
public:
    Polytriangle(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap = nullptr);

    static int _drawable_type_dummy;

    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    const char* dump_label() const override;
};

// A strip with a colour per point, shaded by the host. It has no stream record.
class DL_EXPORT GouraudPolytriangle : public Polytriangle {
public:
    // Copies the points and one colour per point (default heap). When either array cannot be
    // allocated the strip holds no points.
    GouraudPolytriangle(OL_RGB32 color, int point_count, const Point* source,
                        const OL_RGB32* point_colors);
    ~GouraudPolytriangle() override;

    static int _drawable_type_dummy;

    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;

    OL_RGB32* colors;  // owned, default heap, one per point

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    const char* dump_label() const override;
    std::size_t dump_bytes() const override;
};

// A strip with per-point colours and texture data that the host receives unchanged. It has no
// stream record.
class DL_EXPORT TexturedPolytriangle : public Polytriangle {
public:
    // Copies every array (default heap); `point_scalars` and `point_extra_triples` may be null.
    // When a given array cannot be allocated the strip holds no points.
    TexturedPolytriangle(OL_RGB32 color, int point_count, const Point* source,
                         const OL_RGB32* point_colors, const OL_Texture_Triple* point_triples,
                         const float* point_scalars, const OL_Texture_Triple* point_extra_triples);
    ~TexturedPolytriangle() override;

    static int _drawable_type_dummy;

    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;

    OL_RGB32* colors;                  // owned, one per point
    OL_Texture_Triple* triples;        // owned, one per point
    float* scalars;                    // owned, one per point, or null
    OL_Texture_Triple* extra_triples;  // owned, one per point, or null

protected:
    void render(DisplayList& list, bool clipped) override;
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
    const char* dump_label() const override;
    std::size_t dump_bytes() const override;

private:
    void release_arrays();
};

}  // namespace DL
