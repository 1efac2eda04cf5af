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
// Room is faulted in by at most this many threads, each taking at least a
// slice of this size, in whole huge pages.
constexpr unsigned faultingThreads = 8;
constexpr std::size_t smallestSlice = 8 * 1024 * 1024;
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

// The first write to a fresh page waits while the system finds, clears and
// maps it (on a virtual machine, the host as well), which is most of the cost
// of a large room. Faulted in by several threads at once, the room is ready in
// a fraction of that time. Its contents do not change: the heap's own records
// of the free top stay as they are. The threads start together, once all are
// made: making one maps its stack, which waits for every fault in progress.
void faultIn(std::uintptr_t first, std::uintptr_t end) {
    const std::size_t bytes = end - first;
    const std::size_t threads = std::min<std::size_t>(
        {std::max<std::size_t>(bytes / smallestSlice, 1), faultingThreads,
         std::max(std::thread::hardware_concurrency(), 1U)});
    const std::size_t slice = (bytes / threads + hugePageSize - 1) / hugePageSize * hugePageSize;
    const auto faultInSlice = [](std::uintptr_t from, std::uintptr_t to) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    std::latch allMade(1);
    std::vector<std::thread> helpers;
    std::uintptr_t start = first;
    for (; helpers.size() + 1 < threads && start + slice < end; start += slice) {
        try {
            helpers.emplace_back([&allMade, &faultInSlice, start, slice] {
                allMade.wait();
                faultInSlice(start, start + slice);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    allMade.count_down();
    faultInSlice(start, end);
    for (std::thread& helper : helpers) helper.join();
}

} // namespace

void makeHeapRoom(std::size_t bytes) {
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

} // namespace platform
