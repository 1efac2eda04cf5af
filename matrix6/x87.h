#pragma once

// The x87 does not deliver an unmasked exception at the instruction that
// raises it: the instruction only sets the flag, and the trap fires at the
// next x87 instruction that waits (every one but the few FN... control
// instructions). The store that rounds an extended result to double (fstp)
// raises overflow, and it is often the last x87 instruction for a while, so
// its trap would come late, after other output, or never. And loading a
// subnormal double (fld) raises the denormal-operand exception, so where the
// compiler loads an operand decides where, and whether, it traps.

namespace x87 {

/// Rounds value to double into element, as an assignment does, and waits for
/// the store: an exception that the store, or the arithmetic before it,
/// raised is delivered here.
inline void store(double& element, long double value) {
    asm volatile("fstpl %0\n\tfwait" : "=m"(element) : "t"(value) : "st");
}

/// value rounded to double by store, for an assignment whose target must be
/// evaluated after its value. It costs a copy more than store.
inline double rounded(long double value) {
    double result;
    store(result, value);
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

} // namespace x87
