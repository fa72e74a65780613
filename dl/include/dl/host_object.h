// Counted host objects: draw and text contexts, device parts, contour sets, images.
#pragma once

#include <atomic>
#include <utility>

#include "dl/export.h"

namespace DL {

// A host object shared by reference count. Whoever creates one holds the first reference;
// retain() adds one, release() drops one and deletes the object when none is left. The count is
// atomic, so references may be taken and dropped from several drawing threads at once.
class DL_EXPORT OL_Counted {
public:
    OL_Counted() = default;
    OL_Counted(const OL_Counted&) = delete;
    OL_Counted& operator=(const OL_Counted&) = delete;

    void retain() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void release() const {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    int reference_count() const { return m_count.load(std::memory_order_acquire); }

protected:
    virtual ~OL_Counted();

private:
    mutable std::atomic<int> m_count{1};
};

// Holds one reference to a counted object for its own lifetime.
template <typename T>
class OL_Ref {
public:
    OL_Ref() = default;
    // Takes a new reference to `object` (which may be null).
    explicit OL_Ref(T* object) : m_object(object) {
        if (m_object) {
            m_object->retain();
        }
    }
    // Takes over a reference the caller already holds, such as a freshly created object's.
    static OL_Ref adopt(T* object) {
        OL_Ref ref;
        ref.m_object = object;
        return ref;
    }
    OL_Ref(const OL_Ref& other) : OL_Ref(other.m_object) {}
    OL_Ref(OL_Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    OL_Ref& operator=(OL_Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~OL_Ref() {
        if (m_object) {
            m_object->release();
        }
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives the reference to the caller.
    T* leak() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

}  // namespace DL
