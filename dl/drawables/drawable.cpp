// The drawable base: defaults of the virtual operations, host-heap allocation, the dump line.
#include "dl/drawable.h"

#include <ostream>

#include "dl/display_list.h"
#include "dl/heap.h"
#include "dl/rendition.h"
#include "dl/vector_iterator.h"
#include "drawables/drawing_p.h"

namespace DL {

void* Drawable::operator new(std::size_t size) noexcept {
    return OX_AllocateMemory(size, nullptr);
}

void* Drawable::operator new(std::size_t size, OlvaneHeap* heap) noexcept {
    return OX_AllocateMemory(size, heap);
}

void Drawable::operator delete(void* block) noexcept {
    OX_ReleaseMemory(block);
}

void Drawable::operator delete(void* block, OlvaneHeap*) noexcept {
    OX_ReleaseMemory(block);
}

Drawable::Drawable(ColorData color_word) : next(nullptr), color(color_word), info(nullptr) {}

Drawable::~Drawable() = default;

void Drawable::set_drawable_info(Extra_Drawable_Info* drawable_info) {
    info = drawable_info;
}

void Drawable::draw_unclipped_selection(DisplayList& list) {
    draw_unclipped(list);
}

void Drawable::draw_clipped_selection(DisplayList& list) {
    draw_clipped(list);
}

Drawable* Drawable::partial_clone(int, int) {
    return nullptr;
}

void Drawable::hide() {}

void Drawable::unhide() {}

bool Drawable::is_hidden() {
    return false;
}

bool Drawable::is_palettized() {
    return false;
}

bool Drawable::has_fixed_representation() const {
    return true;
}

bool Drawable::supports_fast_vector_iterator() const {
    return get_vector_count() > 0;
}

int Drawable::get_vector_count() const {
    return 0;
}

bool Drawable::get_vector(int, Vector&) const {
    return false;
}

bool Drawable::reserved_query(std::uint32_t) {
    return false;
}

DrawableVectorIterator* Drawable::create_vector_iterator(bool) {
    auto* iterator = new DrawableVectorIterator();
    if (iterator) {
        iterator->initialize(this);
    }
    return iterator;
}

// On a pool worker the list's rendition is replaced by the worker's own (see WorkerRendition).
OL_Rendition* Drawable::rendition(DisplayList& list) {
    return list_rendition_colored(list, color);
}

std::ostream& Drawable::begin_dump_line(std::ostream& out, int level, const char* label) {
    for (int i = 0; i < level; ++i) {
        out << "    ";
    }
    return out << label;
}

DisplayListDebug& Drawable::end_dump_line(std::ostream& out, DisplayListDebug& debug,
                                          std::size_t object_bytes, std::size_t array_bytes) const {
    out << ", this = " << reinterpret_cast<std::intptr_t>(this) << '\n';
    debug.drawable_bytes += static_cast<std::int32_t>(object_bytes + array_bytes);
    // Each drawable is counted as one host-heap block with a 16-byte header, as dumps always
    // have (small blocks now keep their heap's name in their span instead).
    debug.overhead_bytes += 16;
    return debug;
}

// The base line counts nothing: a drawable of a client's class says what it holds itself.
DisplayListDebug& Drawable::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, "Drawable: level  ")
        << level << ", this = " << reinterpret_cast<std::intptr_t>(this) << '\n';
    return debug;
}

bool Drawable::serialize_record_out(KvFsStream*, DisplayList&) {
    return false;
}

bool Drawable::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

void FormDrawable::draw_unclipped(DisplayList& list) {
    if (!m_hidden) {
        render(list, false);
    }
}

void FormDrawable::draw_clipped(DisplayList& list) {
    if (!m_hidden) {
        render(list, true);
    }
}

void FormDrawable::hide() {
    m_hidden = true;
}

void FormDrawable::unhide() {
    m_hidden = false;
}

bool FormDrawable::is_palettized() {
    return m_palettized;
}

OL_Rendition* FormDrawable::rendition(DisplayList& list) {
    return FormDrawing::rendition(*this, list);
}

bool FormDrawable::is_hidden() {
    return m_hidden;
}

}  // namespace DL
