#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations left before the refused one; negative when none is refused.
long allocationsLeft = -1;
bool allocationRefused = false;

} // namespace

FailingAllocation::FailingAllocation(long allowed) {
    allocationsLeft = allowed;
    allocationRefused = false;
}

FailingAllocation::~FailingAllocation() {
    allocationsLeft = -1;
}

bool FailingAllocation::refused() const {
    return allocationRefused;
}

// The array, nothrow and sized forms of the library call these.
void* operator new(std::size_t size) {
    if (allocationsLeft == 0) {
        allocationsLeft = -1;
        allocationRefused = true;
        throw std::bad_alloc();
    }
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
