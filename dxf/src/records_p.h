// The importer's own drawables with stream records: what the library's classes cannot write.
#pragma once

#include <cstdint>

#include "dl/areas.h"
#include "dl/display_list.h"

namespace DL::dxf {

// Tags of the importer's records, in the client range of the stream format.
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

}  // namespace DL::dxf

#include "dl/dxf/import.h"

namespace DL::dxf {

// What a session keeps while it writes or reads.
struct StreamSession::State {
    Palette& palette;
    explicit State(Palette& used) : palette(used) {}

    // The callbacks' ends: the session is their context.
    static int rendition_to_index(void* session, OL_Rendition* rendition);
    static OL_Rendition* index_to_rendition(void* session, int index);
    // Makes the empty drawable for one of the importer's tags; null for any other.
    static Drawable* make_drawable(void* session, int tag);
};

}  // namespace DL::dxf
