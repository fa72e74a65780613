// The importer's own drawables with stream records: what the library's classes cannot write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/import.h"

namespace DL::dxf {

// Tags of the importer's records, in the client range of the stream format.
inline constexpr std::uint32_t kInstanceTag = 0x40000100u;
inline constexpr std::uint32_t kHatchTag = 0x40000200u;

// A solid hatch: a polygon (its loops joined into one outline, filled even-odd) with a record
// of its own, as the library's polygon has none. It is a Polygon to everything that looks.
class Hatch : public Polygon {
public:
    Hatch(OL_RGB32 fill, int point_count, const Point* source, OlvaneHeap* heap = nullptr)
        : Polygon(fill, point_count, source, heap) {}

    Drawable* clone() override;

protected:
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;
};

// A block insert shown as a nested list, with a record of its own, as the library's nested
// list has none: the block's list is written within the record of its first instance in the
// stream, and the instances after it name it by number. Only a StreamSession writes and reads
// it.
class Instance : public DrawableDisplayList {
public:
    // Shows `block` (a share of it) within `bounds` at `scale` and `offset`.
    Instance(DisplayList* block, const Bounds& bounds, const PointTemplate<double>& scale,
             const PointTemplate<double>& offset);
    // An empty instance for the reader of `session`.
    explicit Instance(StreamSession* session);

    Drawable* clone() override;

protected:
    bool serialize_record_out(KvFsStream* stream, DisplayList& list) override;
    bool serialize_record_in(KvFsStream* stream, DisplayList& list) override;

private:
    StreamSession* m_reading = nullptr;  // the session that made it to read a record
};

// What a session keeps while it writes or reads.
struct StreamSession::State {
    Palette& palette;
    explicit State(Palette& used) : palette(used) {}

    // Block lists written so far, by the number their instances name them with.
    std::unordered_map<const DisplayList*, std::uint32_t> written;
    // Block lists read so far, each held by a shape that shows it, by number.
    std::map<std::uint32_t, std::unique_ptr<DrawableDisplayList>> read;
    int reading_depth = 0;  // block lists being read inside one another

    // The session writing `list`, when it is written with a session's callbacks; else null.
    static StreamSession* writing(const DisplayList& list);

    // The callbacks' ends: the session is their context.
    static int rendition_to_index(void* session, OL_Rendition* rendition);
    static OL_Rendition* index_to_rendition(void* session, int index);
    // Makes the empty drawable for one of the importer's tags; null for any other.
    static Drawable* make_drawable(void* session, int tag);
};

}  // namespace DL::dxf
