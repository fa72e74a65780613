// The importer's records and the factory that reads them back.
#include "records_p.h"

#include <bit>
#include <cmath>
#include <memory>

#include "dl/stream.h"
#include "dl/text.h"

namespace DL::dxf {

// Writes and reads back hatches and block instances in the list stream, with a StreamSession
// supplying the callbacks that tie the records together. On writing, an Instance finds its session
// through the list's callbacks, and State::written decides whether the block list itself goes into
// the record or only its number. On reading, make_drawable makes an empty drawable for the tag,
// serialize_record_in fills it, and State::read hands later instances the list that an earlier one
// brought. Records must therefore be read in the order written, within one session.
Drawable* Hatch::clone() {
    return checked_copy(new Hatch(color.color(), count, points), count);
}

bool Hatch::serialize_record_out(KvFsStream* stream, DisplayList&) {
    return write_record(stream, kHatchTag);
}

bool Hatch::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

// Every context is this session, so the callbacks may be used only while it lives and stays at the
// same address.
StreamSession::StreamSession(Palette& palette) : m_state(std::make_unique<State>(palette)) {
    m_callbacks.rendition_to_index = &State::rendition_to_index;
    m_callbacks.rendition_to_index_context = this;
    m_callbacks.index_to_rendition = &State::index_to_rendition;
    m_callbacks.index_to_rendition_context = this;
    m_callbacks.factory = &State::make_drawable;
    m_callbacks.factory_context = this;
    m_callbacks.drawable_read = &Text::read_with_rendition;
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

// The drawable comes back empty, and its serialize_record_in fills it after the tag is consumed.
// An Instance is given the session because it must look up block lists by number. Tags other than
// the importer's two go to Text.
Drawable* StreamSession::State::make_drawable(void* session, int tag) {
    switch (static_cast<std::uint32_t>(tag)) {
        case kHatchTag:
            return new Hatch(OL_RGB32{0}, 0, nullptr);
        case kInstanceTag:
            return new Instance(static_cast<StreamSession*>(session));
        default:
            return Text::make_for_stream(nullptr, tag);
    }
}

// The context is an untyped pointer, so it is cast only when the callback beside it is this
// class's own function. With other callbacks the answer is null, and Instance refuses to write.
StreamSession* StreamSession::State::writing(const DisplayList& list) {
    return list.stream_rendition_to_index() == &State::rendition_to_index
               ? static_cast<StreamSession*>(list.stream_rendition_to_index_context())
               : nullptr;
}

namespace {

// Block lists inside block lists deeper than this are no drawing's; a stream that claims it is
// refused rather than followed down.
constexpr int kDeepestBlockList = 16;

void write_double(KvFsStream* stream, double value) {
    // The low word goes first, whatever the machine's byte order: 1.0 has the bits
    // 0x3FF0000000000000 and is written as 0, then 0x3FF00000. read_double relies on this order.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    write_word(stream, static_cast<std::uint32_t>(bits));
    write_word(stream, static_cast<std::uint32_t>(bits >> 32));
}

bool read_double(KvFsStream* stream, double& value) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    const bool complete = read_word(stream, low) && read_word(stream, high);
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // The value is set even when a word was missing, so callers must check the result before using
    // it.
    value = std::bit_cast<double>(std::uint64_t{high} << 32 | low);
    return complete;
}

bool read_bounds(KvFsStream* stream, Bounds& box) {
    return read_signed_word(stream, box.min.x) && read_signed_word(stream, box.min.y) &&
           read_signed_word(stream, box.max.x) && read_signed_word(stream, box.max.y);
}

// A scale that shows something, and an offset in reach of the plane.
bool sound_placement(const PointTemplate<double>& scale, const PointTemplate<double>& offset) {
    // Negative scales pass, so a mirrored insert is sound. The finite test is what stops a NaN
    // scale, since NaN != 0.0 is true.
    return std::isfinite(scale.x) && std::isfinite(scale.y) && scale.x != 0.0 && scale.y != 0.0 &&
           std::isfinite(offset.x) && std::isfinite(offset.y);
}

}  // namespace

Instance::Instance(DisplayList* block, const Bounds& bounds, const PointTemplate<double>& scale,
                   const PointTemplate<double>& offset)
    : DrawableDisplayList(nullptr, block, &bounds) {
    set_scale(scale);
    set_offset(offset);
}

Instance::Instance(StreamSession* session)
    : DrawableDisplayList(nullptr, nullptr, nullptr), m_reading(session) {}

// The copy shows the same block list, not a copy of it. It has no reading session, so it can be
// written but cannot read a record.
Drawable* Instance::clone() {
    return with_form_of_this(new Instance(m_pDisplayList, m_bounds, m_scale, m_offset));
}

// The record: the tag, the block list's number, 1 and the list's own record for its first
// instance or 0 for the others, the shown bounds, then scale and offset as doubles.
bool Instance::serialize_record_out(KvFsStream* stream, DisplayList& list) {
    StreamSession* session = StreamSession::State::writing(list);
    // Refused before the first word, so that nothing of this record is in the stream.
    if (!session || !m_pDisplayList) {
        return false;
    }
    StreamSession::State& state = session->state();
    // The number is the count of lists entered before this one: 0 for the first, 1 for the next.
    // For a list already there, emplace keeps the old number and `first` is false. The entry is
    // made before the list's own record is written, so lists nested in it get higher numbers.
    const auto [entry, first] =
        state.written.emplace(m_pDisplayList, static_cast<std::uint32_t>(state.written.size()));
    write_word(stream, kInstanceTag);
    write_word(stream, entry->second);
    write_word(stream, first ? 1u : 0u);
    // The nested list is written with the same callbacks, so instances inside it reach this
    // session and share its numbering.
    if (first && !m_pDisplayList->serialize_out(stream, list.stream_rendition_to_index(),
                                                list.stream_rendition_to_index_context())) {
        return false;
    }
    for (const Coord word : {m_bounds.min.x, m_bounds.min.y, m_bounds.max.x, m_bounds.max.y}) {
        write_signed_word(stream, word);
    }
    for (const double value : {m_scale.x, m_scale.y, m_offset.x, m_offset.y}) {
        write_double(stream, value);
    }
    return true;
}

bool Instance::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    if (!m_reading) {
        return false;
    }
    StreamSession::State& state = m_reading->state();
    std::uint32_t number = 0;
    std::uint32_t defined = 0;
    if (!read_word(stream, number) || !read_word(stream, defined)) {
        return false;
    }
    DisplayList* block = nullptr;
    if (defined == 1) {
        // A number may be defined once only. The depth is 0 at the outermost block list, so
        // sixteen may be open inside one another and a seventeenth is refused.
        if (state.read.contains(number) || state.reading_depth >= kDeepestBlockList) {
            return false;
        }
        auto* made = new DisplayList({.heap = list.heap()});
        auto shape = std::make_unique<DrawableDisplayList>(nullptr, made, nullptr);
        ++state.reading_depth;
        // Passing on the outer list's callbacks brings nested instances to the same session, and
        // so to the same numbers and depth count.
        const bool read = made->serialize_in(
            stream, list.stream_index_to_rendition(), list.stream_index_to_rendition_context(),
            list.stream_drawable_factory(), list.stream_drawable_factory_context(),
            list.stream_drawable_read());
        // Lowered before the result is looked at, so a failed read leaves the depth balanced too.
        --state.reading_depth;
        if (!read) {
            return false;
        }
        block = made;
        // Entered only once the list has been read to its end, so an instance inside a list cannot
        // find that list by number and make it contain itself.
        state.read.emplace(number, std::move(shape));
    } else if (defined == 0) {
        // A number without a list must name one that was completed earlier in the stream.
        const auto found = state.read.find(number);
        if (found == state.read.end()) {
            return false;
        }
        block = found->second->display_list();
    } else {
        return false;
    }
    // Read into locals first: this instance is left as it was unless the whole record is there and
    // its placement is sound.
    Bounds shown;
    PointTemplate<double> scale;
    PointTemplate<double> offset;
    if (!read_bounds(stream, shown) || !read_double(stream, scale.x) ||
        !read_double(stream, scale.y) || !read_double(stream, offset.x) ||
        !read_double(stream, offset.y) || !sound_placement(scale, offset)) {
        return false;
    }
    set_display_list(block, &shown);
    set_scale(scale);
    set_offset(offset);
    return true;
}

}  // namespace DL::dxf

namespace DL::dxf {

DrawableDisplayList* new_instance(DisplayList* list, const Bounds& bounds,
                                  const PointTemplate<double>& scale,
                                  const PointTemplate<double>& offset) {
    return new Instance(list, bounds, scale, offset);
}

}  // namespace DL::dxf
