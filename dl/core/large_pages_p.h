// Memory taken from the system in aligned runs, which large pages can back.
#pragma once

#include <cstddef>

namespace DL {

// A large page: one entry of the processor's address cache covers it, where the same memory in
// small pages needs 512. A walk that jumps across many megabytes misses that cache on nearly
// every step otherwise.
constexpr std::size_t kLargePageBytes = 2 * 1024 * 1024;

// `bytes` of fresh memory aligned to `alignment` (a power of two, at least a page), or null when
// the system gives none: a mapping longer by the alignment is trimmed to the aligned part. A run
// of at least a large page aligned to one is marked for large pages (a hint: where they are off,
// it is made of small ones). With `populate`, the pages are taken at once rather than fault by
// fault as they are first touched.
void* map_aligned(std::size_t bytes, std::size_t alignment, bool populate);

// A range of `bytes` of address space that nothing else is mapped into, with no memory behind
// it yet, or null when the system has no such range.
void* reserve_address_space(std::size_t bytes);
// Puts fresh memory behind `bytes` of a reserved range from `at` (a page boundary), as
// map_aligned would for a run aligned as `at` is; false when the system gives none.
bool map_reserved(void* at, std::size_t bytes, bool populate);
// Gives the memory behind that part of a reserved range back to the system; the range stays
// reserved.
void unmap_reserved(void* at, std::size_t bytes);

}  // namespace DL
