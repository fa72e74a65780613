// The importer's records and the factory that reads them back.
#include "records_p.h"

namespace DL::dxf {

Drawable* Hatch::clone() {
    return checked_copy(new Hatch(color.color(), count, points), count);
}

bool Hatch::serialize_record_out(KvFsStream* stream, DisplayList&) {
    return write_record(stream, kHatchTag);
}

bool Hatch::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

Drawable* make_record_drawable(void*, int tag) {
    if (static_cast<std::uint32_t>(tag) == kHatchTag) {
        return new Hatch(OL_RGB32{0}, 0, nullptr);
    }
    return nullptr;
}

}  // namespace DL::dxf
