// Memory taken from the system in runs that large pages can back.
#pragma once

#include <cstddef>

namespace DL {

// A large page: one entry of the processor's address cache covers it, where the same memory in
// small pages needs 512. A walk that jumps across many megabytes misses that cache on nearly
// every step otherwise.
constexpr std::size_t kLargePageBytes = 2 * 1024 * 1024;

// `bytes` (a multiple of kLargePageBytes) of fresh memory, aligned to a large page and marked for
// large pages, or null when the system gives none. Large pages are a hint: where they are off,
// the run is made of small ones. With `populate`, the pages are taken at once rather than fault
// by fault as they are first touched.
void* map_large_pages(std::size_t bytes, bool populate);

}  // namespace DL
