#pragma once

#include <cstdint>

namespace platform {

/// Unmasks the invalid-operation, denormal-operand, divide-by-zero and
/// overflow exceptions in both the x87 control word and MXCSR, and installs a
/// SIGFPE handler that writes "Floating point error: <kind>." and
/// "Abnormal program termination" on standard error and ends with status 3.
/// Underflow and precision stay masked.
void enableFloatingPointTraps();

/// Masks every floating-point exception for its lifetime. On the way out the
/// flags raised meanwhile are cleared and the former masks come back, so that
/// converting numbers to and from text never traps.
class FloatingPointTrapsMasked {
  public:
    FloatingPointTrapsMasked() {
        asm volatile("fnstcw %0" : "=m"(savedControlWord));
        asm volatile("stmxcsr %0" : "=m"(savedMxcsr));
        const std::uint16_t quietControlWord = savedControlWord | x87AllMasks;
        const std::uint32_t quietMxcsr = savedMxcsr | sseAllMasks;
        asm volatile("fldcw %0" : : "m"(quietControlWord));
        asm volatile("ldmxcsr %0" : : "m"(quietMxcsr));
    }
    ~FloatingPointTrapsMasked() {
        const std::uint32_t restoredMxcsr = savedMxcsr & ~sseAllFlags;
        asm volatile("fnclex");
        asm volatile("ldmxcsr %0" : : "m"(restoredMxcsr));
        asm volatile("fldcw %0" : : "m"(savedControlWord));
    }
    FloatingPointTrapsMasked(const FloatingPointTrapsMasked&) = delete;
    FloatingPointTrapsMasked& operator=(const FloatingPointTrapsMasked&) = delete;

  private:
    static constexpr std::uint16_t x87AllMasks = 0x3F;
    static constexpr std::uint32_t sseAllMasks = 0x3F << 7;
    static constexpr std::uint32_t sseAllFlags = 0x3F;
    std::uint16_t savedControlWord;
    std::uint32_t savedMxcsr;
};

} // namespace platform
