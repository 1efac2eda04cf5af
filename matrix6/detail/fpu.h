// The stores and loads that put a trap at the operation that raises it.
#pragma once

namespace matrix6::detail::fpu {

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

} // namespace matrix6::detail::fpu
