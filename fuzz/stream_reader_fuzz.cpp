// libFuzzer target for the display list reader: any bytes are read as a list record into a list
// that holds something. The read either gives a sound tree, which is then drawn, dumped,
// written and read back to the same bytes, and still takes drawables; or it fails and leaves the
// list exactly as it was. Nothing may crash, leak (every block of the list's heap is back once
// the list is gone) or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_mark.h"
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "dl/list_io.h"
#include "dl/record/recording_text.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "dl/tree_check.h"
#include "dl/vector_iterator.h"
#include "fuzz_input.h"

namespace {

constexpr char kTarget[] = "stream_reader_fuzz";
// The stand-alone strip, which only a factory can make.
constexpr std::uint32_t kStripTag = 0x80001000u;
constexpr int kPaletteSize = 4;

DL::OL_Rendition* palette() {
    static DL::OL_Rendition renditions[kPaletteSize];
    return renditions;
}

DL::OL_Rendition* to_rendition(void*, int index) {
    return index >= 0 && index < kPaletteSize ? &palette()[index] : nullptr;
}

int to_index(void*, DL::OL_Rendition* rendition) {
    return static_cast<int>(rendition - palette());
}

DL::Drawable* make_drawable(void* context, int tag) {
    auto* heap = static_cast<DL::OlvaneHeap*>(context);
    const auto tag_word = static_cast<std::uint32_t>(tag);
    if (tag_word == DL::testing::kClientTag) {
        return new (heap) DL::testing::ClientMark(DL::Point(0, 0));
    }
    if (tag_word == kStripTag) {
        return new (heap) DL::PolytriangleWithNoBorder(DL::OL_RGB32{0}, 0, nullptr, heap);
    }
    return DL::Text::make_for_stream(heap, tag);
}

DL::StreamCallbacks callbacks_for(DL::OlvaneHeap& heap) {
    DL::StreamCallbacks callbacks;
    callbacks.rendition_to_index = &to_index;
    callbacks.index_to_rendition = &to_rendition;
    callbacks.factory = &make_drawable;
    callbacks.factory_context = &heap;
    callbacks.drawable_read = &DL::Text::read_with_rendition;
    return callbacks;
}

std::string state_of(const DL::DisplayList& list, const DL::OlvaneHeap& heap) {
    std::ostringstream out;
    DL::DisplayListDebug debug{};
    list.dump(out, debug);
    out << list.root_group() << ' ' << list.open_group() << ' ' << list.follow_group() << ' '
        << list.open_level() << ' ' << list.open_drawable_count() << ' ' << list.open_bounds().min.x
        << ' ' << list.open_bounds().min.y << ' ' << list.open_bounds().max.x << ' '
        << list.open_bounds().max.y << ' ' << heap.live_blocks();
    return out.str();
}

// Texts are found fonts, drawn and outlined through it.
DL::record::RecordingText& text_service() {
    static DL::record::RecordingText service;
    return service;
}

// Walks every segment of every drawable, in both modes of the iterators that have two.
void walk_segments(DL::DisplayList& list) {
    for (DL::Drawable* drawable : DisplayListIterator(&list)) {
        for (const bool box_only : {false, true}) {
            std::unique_ptr<DL::DrawableVectorIterator> segments(
                drawable->create_vector_iterator(box_only));
            for (int i = 0; segments && segments->current_vector() && i < 100000; ++i) {
                segments->next();
            }
        }
    }
}

std::unique_ptr<DL::DisplayList> make_list(DL::OlvaneHeap& heap) {
    DL::DisplayListSetup setup;
    setup.heap = &heap;
    setup.text_context = text_service().context();
    setup.split_threshold = 3;
    setup.max_level = 6;
    return std::make_unique<DL::DisplayList>(setup);
}

void fail(const char* what) {
    DL::fuzz::fail(kTarget, what);
}

// A list read back must go on taking drawables without breaking its rules: dots across the
// plane, enough to split its open group.
void add_after_reading(DL::DisplayList& list, DL::OlvaneHeap& heap) {
    if (!list.open_group() || !list.open_group()->is_open()) {
        list.root_group()->create_open_bottom_group(&list);
    }
    const DL::Coord places[] = {0, 100, -100, 1 << 20, -(1 << 20), INT32_MAX, INT32_MIN};
    for (DL::Coord x : places) {
        for (DL::Coord y : places) {
            auto* dot = new (&heap) DL::Dot(DL::OL_RGB32{1}, DL::Point(x, y));
            if (!list.add(dot, DL::Bounds(x, y, x, y))) {
                delete dot;
            }
            if (!DL::check_tree(list).empty()) {
                fail("adding to a list that was read broke its tree");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DL::fuzz::CheckedHeap heap(kTarget);
    DL::fuzz::CheckedHeap other_heap(kTarget);
    std::unique_ptr<DL::DisplayList> list = make_list(heap);
    for (DL::Coord i = 0; i < 5; ++i) {
        list->add(new (&heap) DL::Dot(DL::OL_RGB32{1}, DL::Point(40 * i, 30 * i)),
                  DL::Bounds(40 * i, 30 * i, 40 * i, 30 * i));
    }
    const std::string before = state_of(*list, heap);
    const bool read = DL::read_list_from_memory(*list, data, size, callbacks_for(heap));
    if (!DL::check_tree(*list).empty()) {
        fail("the list's tree is unsound after a read");
    }
    if (!read) {
        if (state_of(*list, heap) != before) {
            fail("a refused read changed the list");
        }
    } else {
        list->draw();
        walk_segments(*list);
        std::ostringstream dump;
        DL::DisplayListDebug debug{};
        list->dump(dump, debug);
        std::vector<unsigned char> first;
        if (!DL::write_list_to_memory(*list, first, callbacks_for(heap))) {
            fail("a list that was read cannot be written");
        }
        std::unique_ptr<DL::DisplayList> again = make_list(other_heap);
        if (!DL::read_list_from_memory(*again, first.data(), first.size(),
                                       callbacks_for(other_heap))) {
            fail("what a list that was read wrote cannot be read");
        }
        std::vector<unsigned char> second;
        if (!DL::write_list_to_memory(*again, second, callbacks_for(other_heap)) ||
            second != first) {
            fail("writing, reading and writing again changed the bytes");
        }
        add_after_reading(*list, heap);
    }
    text_service().clear();  // what the text context recorded is of no use here
    return 0;
}
