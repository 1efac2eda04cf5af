#pragma once

#include <cfenv>
#include <cstdio>
#include <cstdlib>

#include "platform/fp_traps.h"

namespace fuzz {

/// Ends the run as a finding when condition does not hold.
inline void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

/// The program's floating-point traps for the length of a scope, so that
/// code which the program runs with traps on is fuzzed with them on; the
/// fuzzer's own arithmetic runs with them off.
class TrapsOn {
  public:
    TrapsOn() {
        std::fegetenv(&saved);
        platform::enableFloatingPointTraps();
    }
    ~TrapsOn() { std::fesetenv(&saved); }
    TrapsOn(const TrapsOn&) = delete;
    TrapsOn& operator=(const TrapsOn&) = delete;

  private:
    std::fenv_t saved;
};

} // namespace fuzz
