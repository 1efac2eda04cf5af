#pragma once

#include <cstddef>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace platform {

/// Makes room for `bytes` of allocations at the top of the heap, advised for
/// transparent huge pages, so that they fault in 2 MiB at a time instead of
/// 4 KiB, and keeps that much room when memory is freed, for the next
/// allocations to reuse without fresh pages. The room is faulted in by a few
/// threads at once, which go on while the caller fills the room; they are
/// done when the HeapRoom is destroyed. Only a hint: where the heap or the
/// system does not allow it, nothing changes.
class HeapRoom {
  public:
    explicit HeapRoom(std::size_t bytes);
    HeapRoom(const HeapRoom&) = delete;
    HeapRoom& operator=(const HeapRoom&) = delete;

  private:
    void faultIn(std::uintptr_t first, std::uintptr_t end);

    // The threads start together, once all are made: making one maps its
    // stack, which waits for every fault in progress.
    std::latch allMade{1};
    std::vector<std::jthread> faulting;
};

} // namespace platform
