// Drawables made of a list of points, and the iterator over their consecutive segments.
#pragma once

#include "dl/drawable.h"
#include "dl/vector_iterator.h"

namespace DL {

// The base of every drawable made of a list of points: lines, point sets, polygons and
// triangle strips. It owns its points: up to kPointsInBlock of them lie in the drawable's own
// heap block (most lines of a drawing have two points, and drawing them then reads one block,
// not two); more go to an array on a host heap.
class DL_EXPORT Polything : public FormDrawable {
public:
    static constexpr int kPointsInBlock = 2;

    // Copies `point_count` points from `source` (left unset when `source` is null), into the
    // drawable itself when they fit, else into an array from `heap` (the default heap when
    // null). When the array cannot be allocated the polything holds no points.
    Polything(OL_RGB32 color, int point_count, const Point* source, OlvaneHeap* heap);
    ~Polything() override;

    // Replaces the points by `point_count` points copied from `source` (left unset when
    // `source` is null; none when the count is below 1), kept as the constructor keeps them.
    // False, changing nothing, when the array cannot be allocated.
    bool set_points(int point_count, const Point* source, OlvaneHeap* heap);
    // True when the points lie in the drawable's own block rather than in an array of their own.
    bool points_in_block() const { return points == m_room; }

    void add_bounds(Bounds& box) const override;
    // Segment i runs from point i to point i + 1.
    int get_vector_count() const override;
    bool get_vector(int index, Vector& segment) const override;
    DrawableVectorIterator* create_vector_iterator(bool unused) override;
    DisplayListDebug& dump(std::ostream& out, int level, DisplayListDebug& debug) override;

    int count;  // number of points
    // Owned: the drawable's own room when they fit there, else an array on a host heap; null
    // when there are none. Whoever replaces it goes through set_points, which knows which.
    Point* points;

protected:
    // True when `other` holds the same points in the same order.
    bool same_points(const Polything& other) const;
    // True when the key names a drawable of `own_type` with the same points in the same order.
    bool matches_points(const Search& key, const void* own_type) const;
    // True when points `first` to `last` (inclusive; an empty run when `last` is `first` - 1)
    // all exist, so that a partial copy never reads past the array.
    bool holds_points(std::int64_t first, std::int64_t last) const {
        return first >= 0 && first <= last + 1 && last < count;
    }
    // Gives up the points, for a drawable whose other arrays could not be had.
    void drop_points();
    // A copy's points may be missing when memory ran out; such a copy is deleted and null
    // answered, so that clone fails cleanly.
    template <typename T>
    T* checked_copy(T* copy, int expected_count, CopyKind kind = CopyKind::whole) const {
        if (copy && copy->count != expected_count) {
            delete copy;
            return nullptr;
        }
        return with_form_of_this(copy, kind);
    }
    std::size_t point_bytes() const { return static_cast<std::size_t>(count) * sizeof(Point); }
    // The point payload of a record: the count, then x and y of each point.
    void write_points(KvFsStream* stream) const;
    // Reads the payload into a fresh array from the list's heap; false on a short read, a
    // count the stream cannot hold, or no memory.
    bool read_points(KvFsStream* stream, DisplayList& list);
    // Dump lines of the classes with a palettized form start with "Palettized " in that form
    // and show the held rendition where the others show the colour word.
    const char* palettized_prefix();
    std::ostream& write_appearance(std::ostream& out);
    // Writes the record: the tag, then the point payload.
    bool write_record(KvFsStream* stream, std::uint32_t tag) const;

private:
    // Takes `array` of `point_count` points, from a host heap, in place of the present points.
    void take_points(Point* array, int point_count);
    void copy_into_room(const Point* source, int point_count);

    Point m_room[kPointsInBlock];
};

// Walks a polything's consecutive segments straight from its point array.
class DL_EXPORT DrawableVectorIteratorPolything : public DrawableVectorIterator {
public:
    explicit DrawableVectorIteratorPolything(Polything* walked);

    Vector* next() override;
    Vector* prev() override;
    // Loads segment i into the current segment.
    virtual void get_vector(int i);

private:
    const Polything* m_polything;
    int position = 0;       // the segment of `current`
    int segment_count = 0;  // count - 1
};

}  // namespace DL
