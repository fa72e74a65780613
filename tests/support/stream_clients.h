// A stream's client in tests: a palette of renditions, a factory of client classes and the
// drawable_read callback, each keeping what the stream asked of it; and a list on a heap of its
// own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client_mark.h"
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/heap.h"
#include "dl/list_io.h"
#include "dl/rendition.h"
#include "tree_records.h"

namespace DL::testing {

// Renditions of a client palette, looked up and named by index, with a record of every call
// the stream made.
class Palette {
public:
    static constexpr int kSize = 10;

    Palette() {
        for (int i = 0; i < kSize; ++i) {
            m_renditions[i].set_color(color_of(i), false);
        }
    }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    static OL_RGB32 color_of(int index) {
        return OL_RGB32{0x00C00000u + static_cast<std::uint32_t>(index)};
    }
    OL_Rendition* at(int index) { return &m_renditions[index]; }

    StreamCallbacks callbacks() {
        StreamCallbacks callbacks;
        callbacks.rendition_to_index = &to_index;
        callbacks.rendition_to_index_context = this;
        callbacks.index_to_rendition = &to_rendition;
        callbacks.index_to_rendition_context = this;
        return callbacks;
    }

    std::vector<int> indices_asked;
    std::vector<const OL_Rendition*> renditions_asked;
    std::vector<void*> contexts_seen;
    int index_offset = 0;  // added to every index the writer is told

private:
    static OL_Rendition* to_rendition(void* context, int index) {
        auto* self = static_cast<Palette*>(context);
        self->contexts_seen.push_back(context);
        self->indices_asked.push_back(index);
        return index >= 0 && index < kSize ? &self->m_renditions[index] : nullptr;
    }
    static int to_index(void* context, OL_Rendition* rendition) {
        auto* self = static_cast<Palette*>(context);
        self->contexts_seen.push_back(context);
        self->renditions_asked.push_back(rendition);
        for (int i = 0; i < kSize; ++i) {
            if (&self->m_renditions[i] == rendition) {
                return i + self->index_offset;
            }
        }
        return -1;
    }

    OL_Rendition m_renditions[kSize];
};

// The client's factory: ClientMark for its tag, PolytriangleWithNoBorder for the strip tag that
// the library's table leaves out, null for anything else or when told to decline.
struct ClientClasses {
    explicit ClientClasses(OlvaneHeap* drawables_heap, bool declines = false)
        : heap(drawables_heap), decline(declines) {}

    OlvaneHeap* heap;
    bool decline;
    std::vector<std::uint32_t> tags_asked;

    static Drawable* make(void* context, int tag) {
        auto* self = static_cast<ClientClasses*>(context);
        const auto tag_word = static_cast<std::uint32_t>(tag);
        self->tags_asked.push_back(tag_word);
        if (self->decline) {
            return nullptr;
        }
        if (tag_word == kClientTag) {
            return new (self->heap) ClientMark(Point(0, 0));
        }
        if (tag_word == kStripTag) {
            return new (self->heap) PolytriangleWithNoBorder(OL_RGB32{0}, 0, nullptr, self->heap);
        }
        return nullptr;
    }

    void add_to(StreamCallbacks& callbacks) {
        callbacks.factory = &make;
        callbacks.factory_context = this;
    }
};

// The drawable_read callback has no context word, so what it hears is kept here.
inline std::vector<Drawable*>& drawables_heard() {
    static std::vector<Drawable*> heard;
    return heard;
}

inline void hear_drawable(Drawable* drawable) {
    drawables_heard().push_back(drawable);
}

// A list over the fixture's device with a heap of its own, so that its blocks can be counted
// apart from any other list's.
struct ListOnItsHeap {
    explicit ListOnItsHeap(DisplayListSetup setup) {
        setup.heap = &heap;
        list = std::make_unique<DisplayList>(setup);
    }
    DisplayList& operator*() { return *list; }
    DisplayList* operator->() { return list.get(); }

    OlvaneHeap heap;
    std::unique_ptr<DisplayList> list;
};

}  // namespace DL::testing
