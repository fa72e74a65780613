// Polything: the point array, its bounds, segments, payload and dump; and its iterator.
#include "dl/polything.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

#include "core/stream_buffer_p.h"
#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/heap.h"

namespace DL {

Polything::Polything(OL_RGB32 color_word, int point_count, const Point* source, OlvaneHeap* heap)
    : FormDrawable(color_word), count(0), points(nullptr) {
    set_points(point_count, source, heap);
}

Polything::~Polything() {
    drop_points();
}

bool Polything::set_points(int point_count, const Point* source, OlvaneHeap* heap) {
    if (point_count < 1) {
        drop_points();
        return true;
    }
    const std::size_t bytes = static_cast<std::size_t>(point_count) * sizeof(Point);
    Point* place = m_room;
    if (point_count > kPointsInBlock) {
        place = static_cast<Point*>(OX_AllocateMemory(bytes, heap));
        if (!place) {
            return false;
        }
    }
    // The source may be the present points themselves, a run of them moving into the room.
    if (source && place == m_room) {
        copy_into_room(source, point_count);
    } else if (source) {
        std::memmove(place, source, bytes);
    }
    if (points && points != m_room) {
        OX_ReleaseMemory(points);
    }
    points = place;
    count = point_count;
    return true;
}

// The few points of the room are read before any is written, as they may be the room's own, and
// copied one by one: a call to copy them would cost more than the copy.
void Polything::copy_into_room(const Point* source, int point_count) {
    Point held[kPointsInBlock];
    for (int i = 0; i < point_count; ++i) {
        held[i] = source[i];
    }
    for (int i = 0; i < point_count; ++i) {
        m_room[i] = held[i];
    }
}

void Polything::take_points(Point* array, int point_count) {
    drop_points();
    points = array;
    count = point_count;
}

void Polything::drop_points() {
    if (points != m_room) {
        OX_ReleaseMemory(points);
    }
    points = nullptr;
    count = 0;
}

void Polything::add_bounds(Bounds& box) const {
    for (int i = 0; i < count; ++i) {
        box.merge(points[i]);
    }
}

int Polything::get_vector_count() const {
    return count - 1;
}

bool Polything::get_vector(int index, Vector& segment) const {
    if (index < 0 || index >= count - 1) {
        return false;
    }
    segment.start = points[index];
    segment.end = points[index + 1];
    return true;
}

DrawableVectorIterator* Polything::create_vector_iterator(bool) {
    return new DrawableVectorIteratorPolything(this);
}

DisplayListDebug& Polything::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, "Polything: level  ") << level << ", points = " << count;
    return end_dump_line(out, debug, sizeof(Polything), point_bytes());
}

const char* Polything::palettized_prefix() {
    return is_palettized() ? "Palettized " : "";
}

std::ostream& Polything::write_appearance(std::ostream& out) {
    if (is_palettized()) {
        return out << "rendition = " << static_cast<const void*>(color.rendition());
    }
    return out << "color = " << static_cast<std::int32_t>(color.color().value);
}

bool Polything::same_points(const Polything& other) const {
    return count == other.count && std::equal(points, points + count, other.points);
}

bool Polything::matches_points(const Search& key, const void* own_type) const {
    return key.drawable_type == own_type &&
           same_points(*static_cast<const Polything*>(key.drawable));
}

namespace {

void put_points(RecordWriter& out, int count, const Point* points) {
    out.signed_word(count);
    const std::size_t size = count > 0 ? static_cast<std::size_t>(count) * sizeof(Point) : 0;
    if (unsigned char* at = out.room(size)) {
        for (int i = 0; i < count; ++i, at += sizeof(Point)) {
            store_word(at, static_cast<std::uint32_t>(points[i].x));
            store_word(at + 4, static_cast<std::uint32_t>(points[i].y));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        out.signed_word(points[i].x);
        out.signed_word(points[i].y);
    }
}

}  // namespace

void Polything::write_points(KvFsStream* stream) const {
    RecordWriter out(stream);
    put_points(out, count, points);
}

bool Polything::write_record(KvFsStream* stream, std::uint32_t tag) const {
    RecordWriter out(stream);
    out.word(tag);
    put_points(out, count, points);
    return true;
}

namespace {

// Points are read in runs of this many (64 KiB), into an array that grows as they arrive, so
// that a count claiming more points than the stream really holds costs memory only for those
// it holds.
constexpr int kPointRun = 8192;

// Reads `count` points with one read of the stream, decoding them where they land.
bool read_point_run(KvFsStream* stream, Point* run, int count) {
    const auto wanted = static_cast<unsigned>(count) * static_cast<unsigned>(sizeof(Point));
    unsigned got = wanted;
    auto* bytes = reinterpret_cast<unsigned char*>(run);
    stream->read(bytes, &got);
    if (got != wanted) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const unsigned char* at = bytes + static_cast<std::size_t>(i) * sizeof(Point);
        run[i] = Point(static_cast<Coord>(word_at(at)), static_cast<Coord>(word_at(at + 4)));
    }
    return true;
}

// An array of points on a heap that grows, keeping what it holds; owned until released.
class GrowingPoints {
public:
    explicit GrowingPoints(OlvaneHeap* heap) : m_heap(heap) {}
    ~GrowingPoints() { OX_ReleaseMemory(m_points); }
    GrowingPoints(const GrowingPoints&) = delete;
    GrowingPoints& operator=(const GrowingPoints&) = delete;

    // Room for at least `wanted` points, doubling the room each time; false when memory runs out.
    bool make_room(int wanted, int limit) {
        if (wanted <= m_capacity) {
            return true;
        }
        const auto doubled = std::max<std::int64_t>(2 * std::int64_t{m_capacity}, wanted);
        const int capacity = static_cast<int>(std::min<std::int64_t>(doubled, limit));
        auto* points = static_cast<Point*>(
            OX_AllocateMemory(static_cast<std::size_t>(capacity) * sizeof(Point), m_heap));
        if (!points) {
            return false;
        }
        if (m_points) {
            std::memcpy(points, m_points, static_cast<std::size_t>(m_capacity) * sizeof(Point));
            OX_ReleaseMemory(m_points);
        }
        m_points = points;
        m_capacity = capacity;
        return true;
    }
    Point* at(int index) { return m_points + index; }
    Point* release() { return std::exchange(m_points, nullptr); }

private:
    OlvaneHeap* m_heap;
    Point* m_points = nullptr;
    int m_capacity = 0;
};

}  // namespace

bool Polything::read_points(KvFsStream* stream, DisplayList& list) {
    std::int32_t stored = 0;
    if (!read_signed_word(stream, stored)) {
        return false;
    }
    drop_points();
    if (stored < 1) {
        return true;
    }
    // A count the stream cannot hold is corrupt.
    if (static_cast<std::uint64_t>(stored) * sizeof(Point) > stream->readable_bytes()) {
        return false;
    }
    // As many as fit in the drawable's own block need no array.
    if (stored <= kPointsInBlock) {
        Point few[kPointsInBlock];
        return read_point_run(stream, few, stored) && set_points(stored, few, list.heap());
    }
    GrowingPoints read(list.heap());
    for (int done = 0; done < stored;) {
        const int run = std::min(stored - done, kPointRun);
        if (!read.make_room(done + run, stored) || !read_point_run(stream, read.at(done), run)) {
            return false;
        }
        done += run;
    }
    take_points(read.release(), stored);
    return true;
}

DrawableVectorIteratorPolything::DrawableVectorIteratorPolything(Polything* walked)
    : m_polything(walked) {
    initialize(walked);
    segment_count = walked->count - 1;
    position = 0;
    if (segment_count >= 1) {
        done = false;
        get_vector(0);
    }
}

void DrawableVectorIteratorPolything::get_vector(int i) {
    current.start = m_polything->points[i];
    current.end = m_polything->points[i + 1];
}

Vector* DrawableVectorIteratorPolything::next() {
    if (position + 1 < segment_count) {
        get_vector(++position);
        done = false;
        return &current;
    }
    position = segment_count - 1;
    done = true;
    return nullptr;
}

Vector* DrawableVectorIteratorPolything::prev() {
    if (position - 1 >= 0) {
        get_vector(--position);
        done = false;
        return &current;
    }
    position = 0;
    done = true;
    return nullptr;
}

}  // namespace DL
