#include "heap_room.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// The C library's default: blocks from this size on are mapped on their own.
constexpr int mmapThreshold = 128 * 1024;
// The largest block that the C library can be told to take from the heap.
constexpr std::size_t largestHeapBlock = 32 * 1024 * 1024;
// Below the threshold with the block's header added.
constexpr std::size_t probeSize = largestHeapBlock / 2;

std::uintptr_t heapEnd() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// Takes heap blocks until the heap has grown, which it does by the top pad,
// and gives them back, so that they join the free top. Each block holds the
// address of the one before it. Bounded, because a C library that maps
// blocks elsewhere when the heap cannot grow never moves the heap's end.
void growHeap(std::size_t freeTop) {
    const std::uintptr_t start = heapEnd();
    void* chain = nullptr;
    for (std::size_t probes = freeTop / probeSize + 2; probes > 0 && heapEnd() == start; --probes) {
        void* const block = std::malloc(probeSize);
        if (block == nullptr) break;
        *static_cast<void**>(block) = chain;
        chain = block;
    }
    while (chain != nullptr) {
        void* const before = *static_cast<void**>(chain);
        std::free(chain);
        chain = before;
    }
}

} // namespace

void makeHeapRoom(std::size_t bytes) {
    if (bytes > INT_MAX) return;
    // The heap grows, and is trimmed back, to keep this much free at its top.
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    if (mallinfo2().keepcost < bytes) {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(largestHeapBlock));
        growHeap(mallinfo2().keepcost);
        mallopt(M_MMAP_THRESHOLD, mmapThreshold);
    }
    // Pages of the free top that are already in memory keep their size.
    const std::uintptr_t end = heapEnd();
    const std::size_t freeTop = mallinfo2().keepcost;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (end - freeTop + pageSize - 1) / pageSize * pageSize;
    if (freeTop > 0 && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace platform
