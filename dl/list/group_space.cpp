// The address range of every arena's groups: reserved once, handed out in aligned runs.
#include "list/group_space_p.h"

#include "core/large_pages_p.h"
#include "dl/group.h"

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace DL {

namespace {

constexpr std::size_t kSmallestAlignment = 64 * 1024;

// Hands out runs from the front of the space, and runs given back again to runs of their size.
class RunAddresses {
public:
    RunAddresses(std::uintptr_t start, std::uintptr_t end) : m_front(start), m_end(end) {}

    std::uintptr_t take(std::size_t bytes) noexcept {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (std::size_t i = m_given_back.size(); i-- > 0;) {
            if (m_given_back[i].bytes == bytes) {
                const std::uintptr_t run = m_given_back[i].start;
                m_given_back.erase(m_given_back.begin() + static_cast<std::ptrdiff_t>(i));
                return run;
            }
        }
        const std::size_t alignment =
            std::clamp(bytes, kSmallestAlignment, std::max(kSmallestAlignment, kLargePageBytes));
        const std::uintptr_t run = (m_front + alignment - 1) / alignment * alignment;
        if (run > m_end || m_end - run < bytes) {
            return 0;
        }
        m_front = run + bytes;
        return run;
    }
    // Addresses that cannot be kept for later are left unused: the space is large.
    void give_back(std::uintptr_t run, std::size_t bytes) noexcept {
        const std::lock_guard<std::mutex> hold(m_lock);
        try {
            m_given_back.push_back({run, bytes});
        } catch (const std::bad_alloc&) {
        }
    }

private:
    struct Range {
        std::uintptr_t start;
        std::size_t bytes;
    };
    std::mutex m_lock;
    std::uintptr_t m_front;
    std::uintptr_t m_end;
    std::vector<Range> m_given_back;
};

// Never destroyed: groups may be released while the program ends.
RunAddresses* g_addresses = nullptr;

// As much as the space may take: all of it, or an eighth of a limited address space.
std::size_t bytes_to_reserve() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return GroupSpace::kLargestBytes;
    }
    return std::bit_floor(std::clamp<std::size_t>(limit.rlim_cur / 8, GroupSpace::kSmallestBytes,
                                                  GroupSpace::kLargestBytes));
}

}  // namespace

bool GroupSpace::reserve() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t bytes = bytes_to_reserve(); bytes >= kSmallestBytes; bytes /= 2) {
            void* space = reserve_address_space(bytes);
            if (!space) {
                continue;
            }
            // The first run starts one alignment in: no group lies at the start, so name 0
            // stays null.
            const auto start = reinterpret_cast<std::uintptr_t>(space);
            g_addresses =
                new (std::nothrow) RunAddresses(start + kSmallestAlignment, start + bytes);
            if (g_addresses) {
                GroupLink::s_base = start;
                GroupLink::s_bytes = bytes;
            }
            return;
        }
    });
    return g_addresses != nullptr;
}

unsigned char* GroupSpace::map_run(std::size_t bytes) noexcept {
    if (!reserve()) {
        return nullptr;
    }
    const std::uintptr_t run = g_addresses->take(bytes);
    if (run == 0) {
        return nullptr;
    }
    auto* memory = reinterpret_cast<unsigned char*>(run);
    if (!map_reserved(memory, bytes, true)) {
        g_addresses->give_back(run, bytes);
        return nullptr;
    }
    return memory;
}

void GroupSpace::unmap_run(unsigned char* run, std::size_t bytes) noexcept {
    unmap_reserved(run, bytes);
    g_addresses->give_back(reinterpret_cast<std::uintptr_t>(run), bytes);
}

}  // namespace DL
