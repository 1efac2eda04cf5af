// Direct access to the x87 control word and MXCSR, the stores and loads that
// put a trap at the operation that raises it, and a guard that masks every
// floating-point exception for a scope.
#pragma once

#include <cstdint>

namespace matrix6_detail {
namespace fpu {

// The six exception bits stand in the same order in the x87 status and
// control words and in MXCSR's flags; MXCSR's masks stand 7 bits higher.
constexpr unsigned allExceptions = 0x3F;
constexpr unsigned mxcsrMaskShift = 7;

inline std::uint16_t controlWord() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
inline void setControlWord(std::uint16_t word) {
    asm volatile("fldcw %0" : : "m"(word));
}
inline std::uint32_t mxcsr() {
    std::uint32_t word;
    asm volatile("stmxcsr %0" : "=m"(word));
    return word;
}
inline void setMxcsr(std::uint32_t word) {
    asm volatile("ldmxcsr %0" : : "m"(word));
}
/// Clears the x87 exception flags, so that none fires when unmasked.
inline void clearX87Exceptions() {
    asm volatile("fnclex");
}

// The x87 does not deliver an unmasked exception at the instruction that
// raises it: the instruction only flags it as pending, and the trap fires at
// the next x87 instruction that waits (every one but the few FN... control
// instructions). Within a loop of element arithmetic that is the next
// element's first instruction; but the store that rounds the last extended
// result to double (fstp), which raises overflow, is the last x87 instruction
// for a while, so its trap would come late, after other output, or never.
// And loading a subnormal double (fld) raises the denormal-operand exception,
// so where the compiler loads an operand decides where, and whether, it traps.

/// Delivers here an exception still pending from the x87 instructions before
/// it, above all the last store of a loop; every store before it in the code
/// is made before it.
inline void waitForPendingTraps() {
    asm volatile("fwait" : : : "memory");
}

/// value rounded to double, as a store rounds it, with the trap that the
/// rounding or the arithmetic before it raised delivered here: for a store
/// that must trap before the next statement runs.
inline double rounded(long double value) {
    double result;
    asm volatile("fstpl %0\n\tfwait" : "=m"(result) : "t"(value) : "st");
    return result;
}

/// value as read from memory here: the compiler can neither have loaded it
/// onto the x87 stack earlier nor put a constant in its place, so a subnormal
/// raises the denormal-operand exception where the arithmetic that follows
/// reads it, and on no path that does not.
template <typename T> const T& loadedHere(T& value) {
    asm volatile("" : "+m"(value));
    return value;
}

} // namespace fpu

/// Masks every floating-point exception for its lifetime. On the way out the
/// flags raised meanwhile are cleared and the former masks come back, so that
/// converting numbers to and from text never traps.
class FloatingPointTrapsMasked {
  public:
    FloatingPointTrapsMasked() : savedControlWord(fpu::controlWord()), savedMxcsr(fpu::mxcsr()) {
        fpu::setControlWord(static_cast<std::uint16_t>(savedControlWord | fpu::allExceptions));
        fpu::setMxcsr(savedMxcsr | fpu::allExceptions << fpu::mxcsrMaskShift);
    }
    ~FloatingPointTrapsMasked() {
        fpu::clearX87Exceptions();
        fpu::setMxcsr(savedMxcsr & ~fpu::allExceptions);
        fpu::setControlWord(savedControlWord);
    }
    FloatingPointTrapsMasked(const FloatingPointTrapsMasked&) = delete;
    FloatingPointTrapsMasked& operator=(const FloatingPointTrapsMasked&) = delete;

  private:
    const std::uint16_t savedControlWord;
    const std::uint32_t savedMxcsr;
};

} // namespace matrix6_detail
