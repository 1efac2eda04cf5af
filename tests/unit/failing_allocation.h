#pragma once

/// While one lives, the allocations through operator new succeed `allowed`
/// times and then throw std::bad_alloc, once; the test binary replaces the
/// global operator new for it. Single-threaded use only.
class FailingAllocation {
  public:
    explicit FailingAllocation(long allowed);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    /// True once an allocation has been refused.
    bool refused() const;
};
