// The importer's records and the factory that reads them back.
#include "records_p.h"

#include <memory>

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

StreamSession::StreamSession(Palette& palette) : m_state(std::make_unique<State>(palette)) {
    m_callbacks.rendition_to_index = &State::rendition_to_index;
    m_callbacks.rendition_to_index_context = this;
    m_callbacks.index_to_rendition = &State::index_to_rendition;
    m_callbacks.index_to_rendition_context = this;
    m_callbacks.factory = &State::make_drawable;
    m_callbacks.factory_context = this;
}

StreamSession::~StreamSession() = default;

int StreamSession::State::rendition_to_index(void* session, OL_Rendition* rendition) {
    return static_cast<StreamSession*>(session)->state().palette.index_of(rendition);
}

// The reader calls this in the middle of the library's code: nothing may be thrown from it.
OL_Rendition* StreamSession::State::index_to_rendition(void* session, int index) {
    try {
        return static_cast<StreamSession*>(session)->state().palette.rendition_of_index(index);
    } catch (...) {
        return nullptr;
    }
}

Drawable* StreamSession::State::make_drawable(void*, int tag) {
    if (static_cast<std::uint32_t>(tag) == kHatchTag) {
        return new Hatch(OL_RGB32{0}, 0, nullptr);
    }
    return nullptr;
}

}  // namespace DL::dxf
