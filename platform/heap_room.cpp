#include "heap_room.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The C library's default: blocks from this size on are mapped on their own.
constexpr int mmapThreshold = 128 * 1024;
// The largest block that the C library can be told to take from the heap.
constexpr std::size_t largestHeapBlock = 32 * 1024 * 1024;
// Below the threshold with the block's header added.
constexpr std::size_t probeSize = largestHeapBlock / 2;
// Room is faulted in by at most this many threads, each taking at least
// this much of it.
constexpr unsigned faultingThreads = 8;
constexpr std::size_t smallestShare = 8 * 1024 * 1024;
constexpr std::size_t hugePageSize = 2 * 1024 * 1024;
// Making the threads takes a little of the room, which it holds in addition.
constexpr std::size_t faultingBookkeeping = 64 * 1024;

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

// Faults the pages from first to end in, as a write to each would, without
// changing what they hold.
void faultInPages(std::uintptr_t first, std::uintptr_t end) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

} // namespace

HeapRoom::HeapRoom(std::size_t bytes) {
    if (bytes > INT_MAX - faultingBookkeeping) return;
    // The heap grows, and is trimmed back, to keep this much free at its top.
    const std::size_t room = bytes + faultingBookkeeping;
    mallopt(M_TOP_PAD, static_cast<int>(room));
    if (mallinfo2().keepcost < room) {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(largestHeapBlock));
        growHeap(mallinfo2().keepcost);
        mallopt(M_MMAP_THRESHOLD, mmapThreshold);
    }
    // Pages of the free top that are already in memory keep their size.
    const std::uintptr_t end = heapEnd();
    const std::size_t freeTop = mallinfo2().keepcost;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (end - freeTop + pageSize - 1) / pageSize * pageSize;
    if (freeTop == 0 || end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    faultIn(first, end);
}

// The first write to a fresh page waits while the system finds, clears and
// maps it (on a virtual machine, the host as well), which is most of the cost
// of a large room. Faulted in by several threads at once, the room is ready in
// a fraction of that time, and meanwhile the caller goes on. The threads take
// its huge pages in turns from the bottom up, the order in which the caller
// fills them, so that the caller seldom meets a page not yet in memory. The
// contents do not change: the heap's own records of the free top stay as they
// are.
void HeapRoom::faultIn(std::uintptr_t first, std::uintptr_t end) {
    const std::size_t threads =
        std::min<std::size_t>({std::max<std::size_t>((end - first) / smallestShare, 1), faultingThreads,
                               std::max(std::thread::hardware_concurrency(), 1U)});
    const std::uintptr_t firstHugePage = first / hugePageSize * hugePageSize;
    const std::size_t stride = threads * hugePageSize;
    const auto faultInTurns = [first, end, stride](std::uintptr_t from) {
        for (std::uintptr_t page = from; page < end; page += stride)
            faultInPages(std::max(page, first), std::min(page + hugePageSize, end));
    };
    faulting.reserve(threads);
    std::size_t made = 0;
    for (; made < threads; ++made) {
        try {
            faulting.emplace_back([this, faultInTurns, from = firstHugePage + made * hugePageSize] {
                allMade.wait();
                faultInTurns(from);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    allMade.count_down();
    // The turns of the threads that could not be made are taken here.
    for (; made < threads; ++made) faultInTurns(firstHugePage + made * hugePageSize);
}

} // namespace platform
