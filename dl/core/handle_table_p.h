// Objects named by 32-bit handles.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace DL {

// A table from handles to objects of type T, so that a holder keeps a 32-bit handle rather than
// a pointer. Handles are given out and taken back under a lock; an object is found by its
// handle without one, because its chunk, once made, never moves, and the holder learns the
// handle after its entry is set.
template <typename T, std::uint32_t kChunkSize, std::uint32_t kChunks>
class HandleTable {
public:
    T* at(std::uint32_t handle) const noexcept {
        return m_chunks[handle / kChunkSize][handle % kChunkSize];
    }
    // A handle for `object` (never 0), or 0 when memory or handles ran out.
    std::uint32_t add(T* object) noexcept {
        const std::lock_guard<std::mutex> hold(m_lock);
        std::uint32_t handle = 0;
        if (!m_free.empty()) {
            handle = m_free.back();
            m_free.pop_back();
        } else {
            if (m_next / kChunkSize >= kChunks) {
                return 0;
            }
            T**& chunk = m_chunks[m_next / kChunkSize];
            if (!chunk) {
                chunk = new (std::nothrow) T* [kChunkSize] {};
                if (!chunk) {
                    return 0;
                }
            }
            handle = m_next++;
        }
        m_chunks[handle / kChunkSize][handle % kChunkSize] = object;
        return handle;
    }
    // Takes the handle back; keeping it for reuse may fail, which only leaves it unused.
    void remove(std::uint32_t handle) noexcept {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_chunks[handle / kChunkSize][handle % kChunkSize] = nullptr;
        try {
            m_free.push_back(handle);
        } catch (const std::bad_alloc&) {
        }
    }

private:
    std::mutex m_lock;
    T** m_chunks[kChunks] = {};
    std::vector<std::uint32_t> m_free;
    std::uint32_t m_next = 1;  // 0 is no object
};

}  // namespace DL
