// Loading what a walk reads next while it works on what it has: groups and drawables lie apart in
// memory, and a walk that follows their links would otherwise wait for each in turn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DL {

// Starts loading the cache line at `address`. Only a hint: it never faults, not even for null.
// GCC takes a function that only prefetches for one without effects and drops calls to it once
// inlined; the empty statement that takes the address keeps the prefetch.
inline void prefetch(const void* address) {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}

// The same for every cache line an object of type T at `object` spans, null included (the lines
// are named by integer address: an offset from a null pointer would not be a pointer).
template <typename T>
inline void prefetch_object(const T* object) {
    constexpr std::size_t kLine = 64;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(object);
    for (std::size_t offset = 0; offset < sizeof(T); offset += kLine) {
        prefetch(reinterpret_cast<const void*>(start + offset));
    }
    prefetch(reinterpret_cast<const void*>(start + sizeof(T) - 1));
}

// What drawing a common drawable reads lies in its first 64 bytes (a two-point line's points are
// in its own block), which on a heap block's 16-byte alignment span two cache lines three times
// in four. The address is formed as a number: the drawable may be null, and a prefetch never
// faults.
constexpr std::uintptr_t kDrawableBytes = 64;
inline void prefetch_drawable(const void* drawable) {
    prefetch(drawable);
    prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(drawable) +
                                           kDrawableBytes - 1));
}

// Every line of the bytes from `begin` up to `end`: objects that lie one after another start to
// load at once, where reading them one by one would wait for each in turn. The addresses are
// numbers, as for prefetch_object.
inline void prefetch_lines(std::uintptr_t begin, std::uintptr_t end) {
    constexpr std::uintptr_t kLine = 64;
    for (std::uintptr_t at = begin & ~(kLine - 1); at < end; at += kLine) {
        prefetch(reinterpret_cast<const void*>(at));
    }
}

// The drawables of a bottom group, from its first to its last: those made one after another lie
// one after another, and then every line between them starts to load at once, where following
// their links would ask for one at a time. Others: the first, as prefetch_drawable.
inline void prefetch_drawables(const void* first, const void* last) {
    constexpr std::uintptr_t kNear = 512;
    const auto from = reinterpret_cast<std::uintptr_t>(first);
    const auto to = reinterpret_cast<std::uintptr_t>(last);
    if (to < from || to - from > kNear) {
        prefetch_drawable(first);
        return;
    }
    prefetch_lines(from, to + kDrawableBytes);
}

}  // namespace DL
