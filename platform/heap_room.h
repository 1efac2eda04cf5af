#pragma once

#include <cstddef>

namespace platform {

/// Makes room for `bytes` of allocations at the top of the heap, advised for
/// transparent huge pages, so that they fault in 2 MiB at a time instead of
/// 4 KiB, and keeps that much room when memory is freed, for the next
/// allocations to reuse without fresh pages. Only a hint: where the heap or
/// the system does not allow it, nothing changes.
void makeHeapRoom(std::size_t bytes);

} // namespace platform
