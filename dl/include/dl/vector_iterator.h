// Iterators over the segments (vectors) of a drawable.
#pragma once

#include <cstddef>

#include "dl/export.h"
#include "dl/types.h"

namespace DL {

class Drawable;

// Walks a drawable's segments through its get_vector. Made by Drawable::create_vector_iterator
// and owned by its caller; allocated on the host heap.
//
//     for (Vector* v = it->current_vector(); v; v = it->next()) ...
class DL_EXPORT DrawableVectorIterator {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    DrawableVectorIterator() = default;
    DrawableVectorIterator(const DrawableVectorIterator&) = delete;
    DrawableVectorIterator& operator=(const DrawableVectorIterator&) = delete;

    virtual ~DrawableVectorIterator();
    // The following segment, or null past the end.
    virtual Vector* next();
    // The preceding segment, or null before the start.
    virtual Vector* prev();

    // Starts on segment 0 when the drawable supports the fast iterator; false (and done)
    // otherwise.
    bool initialize(Drawable* walked);

    // The segment last produced, or null when the walk is done.
    Vector* current_vector() { return done ? nullptr : &current; }
    bool is_done() const { return done; }

protected:
    Drawable* drawable = nullptr;
    bool done = true;
    Vector current{};
    int vector_count = 0;
    int index = 0;
    bool fast = false;
};

}  // namespace DL
