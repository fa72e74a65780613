// A drawable of the client's own class for stream tests: a point, written as its tag and two
// words, made by a client factory.
#pragma once

#include <cstdint>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/stream.h"

namespace DL::testing {

inline constexpr std::uint32_t kClientTag = 0x90000010u;

class ClientMark : public Drawable {
public:
    explicit ClientMark(const Point& at) : Drawable(OL_RGB32{0}), point(at) {}

    static inline int _drawable_type_dummy;

    void draw_unclipped(DisplayList&) override {}
    void draw_clipped(DisplayList&) override {}
    void add_bounds(Bounds& box) const override { box.merge(point); }
    bool remove(Search&) override { return false; }
    void* type() const override { return &_drawable_type_dummy; }
    Drawable* clone() override { return new ClientMark(point); }

    Point point;

protected:
    // The record: the client's tag, then the payload; the library writes the common header and
    // the rest of the chain after it.
    bool serialize_record_out(KvFsStream* stream, DisplayList&) override {
        write_word(stream, kClientTag);
        write_signed_word(stream, point.x);
        write_signed_word(stream, point.y);
        return true;
    }
    // The tag is already read: the payload, false when the stream ended early.
    bool serialize_record_in(KvFsStream* stream, DisplayList&) override {
        return read_signed_word(stream, point.x) && read_signed_word(stream, point.y);
    }
};

}  // namespace DL::testing
