// The generic segment iterator.
#include "dl/vector_iterator.h"

#include "dl/drawable.h"
#include "dl/heap.h"

namespace DL {

// Walks a drawable's segments in both directions by index, asking the drawable for each one and
// keeping it in current, which the returned pointers refer to. initialize() must succeed before
// next() or prev() can yield anything.
void* DrawableVectorIterator::operator new(std::size_t size) noexcept {
    return OX_AllocateMemory(size, nullptr);
}

void DrawableVectorIterator::operator delete(void* block) noexcept {
    OX_ReleaseMemory(block);
}

DrawableVectorIterator::~DrawableVectorIterator() = default;

bool DrawableVectorIterator::initialize(Drawable* walked) {
    vector_count = walked->get_vector_count();
    fast = walked->supports_fast_vector_iterator();
    if (!fast) {
        done = true;
        return false;
    }
    index = 0;
    done = false;
    drawable = walked;
    drawable->get_vector(0, current);
    return true;
}

// An iterator that never started has no drawable to load from.
Vector* DrawableVectorIterator::next() {
    if (drawable && ++index < vector_count) {
        done = false;
        drawable->get_vector(index, current);
        return &current;
    }
    done = true;
    // Parks one past the end, so a following prev() loads the last segment: with 3 segments, index
    // goes from 3 to 2.
    index = vector_count;
    return nullptr;
}

Vector* DrawableVectorIterator::prev() {
    if (drawable && --index >= 0) {
        done = false;
        drawable->get_vector(index, current);
        return &current;
    }
    // Parks before the start, so a following next() loads segment 0.
    index = -1;
    done = true;
    return nullptr;
}

}  // namespace DL
