// A drawable of the client's own class for stream tests: a point, written as its tag and two
// words, made by a client factory.
#pragma once

#include <cstdint>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/stream.h"
#include "stream_helpers.h"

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
    bool serialize_record_out(KvFsStream* stream, DisplayList&) override {
        const std::vector<unsigned char> bytes = le_bytes(
            {kClientTag, static_cast<std::uint32_t>(point.x), static_cast<std::uint32_t>(point.y)});
        stream->write(bytes.data(), static_cast<unsigned>(bytes.size()));
        return true;
    }
    bool serialize_record_in(KvFsStream* stream, DisplayList&) override {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        const bool complete = take_word(*stream, x) && take_word(*stream, y);
        point = Point(static_cast<Coord>(x), static_cast<Coord>(y));
        return complete;
    }
};

}  // namespace DL::testing
