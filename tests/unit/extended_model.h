#pragma once

// A model of the x87 extended format in integer arithmetic, independent of
// the hardware's long double: each operation rounds its exact result to 64
// significant bits with ties to even, and toDouble rounds that to 53. Normal
// magnitudes only; the tests keep away from overflow and subnormals.

#include <bit>
#include <cmath>
#include <cstdint>

namespace extended_model {

__extension__ typedef unsigned __int128 uint128;

/// (-1)^negative x significand x 2^exponent; the significand has its top bit
/// set, or is 0 for zero.
struct Extended {
    bool negative = false;
    int exponent = 0;
    std::uint64_t significand = 0;
};

inline int bitWidth(uint128 n) {
    const auto high = static_cast<std::uint64_t>(n >> 64);
    return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(n));
}

/// mantissa x 2^exponent rounded to 64 bits; sticky tells that the exact
/// value lies a little above mantissa.
inline Extended rounded(bool negative, uint128 mantissa, int exponent, bool sticky) {
    if (mantissa == 0) return {};
    const int excess = bitWidth(mantissa) - 64;
    if (excess <= 0) return {negative, exponent + excess, static_cast<std::uint64_t>(mantissa << -excess)};
    const uint128 remainder = mantissa & ((uint128{1} << excess) - 1);
    const uint128 half = uint128{1} << (excess - 1);
    uint128 kept = mantissa >> excess;
    if (remainder > half || (remainder == half && (sticky || (kept & 1) != 0))) ++kept;
    exponent += excess;
    if (kept >> 64 != 0) {
        kept >>= 1;
        ++exponent;
    }
    return {negative, exponent, static_cast<std::uint64_t>(kept)};
}

inline Extended fromDouble(double value) {
    if (value == 0) return {};
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    return {value < 0, exponent - 64, static_cast<std::uint64_t>(std::ldexp(fraction, 64))};
}

inline double toDouble(const Extended& x) {
    if (x.significand == 0) return 0;
    std::uint64_t kept = x.significand >> 11;
    const std::uint64_t remainder = x.significand & 0x7FF;
    if (remainder > 0x400 || (remainder == 0x400 && (kept & 1) != 0)) ++kept;
    const double magnitude = std::ldexp(static_cast<double>(kept), x.exponent + 11);
    return x.negative ? -magnitude : magnitude;
}

inline Extended multiply(const Extended& a, const Extended& b) {
    return rounded(a.negative != b.negative, uint128{a.significand} * b.significand, a.exponent + b.exponent,
                   false);
}

inline Extended divide(const Extended& a, const Extended& b) {
    // Two quotient bits beyond the 65 of the first step, and the remainder as sticky.
    const uint128 dividend = uint128{a.significand} << 64;
    const uint128 quotient = dividend / b.significand;
    const uint128 remainder = (dividend % b.significand) << 2;
    return rounded(a.negative != b.negative, (quotient << 2) | (remainder / b.significand),
                   a.exponent - 66 - b.exponent, remainder % b.significand != 0);
}

inline Extended add(const Extended& a, const Extended& b) {
    if (a.significand == 0) return b;
    if (b.significand == 0) return a;
    const bool aLarger = a.exponent != b.exponent ? a.exponent > b.exponent : a.significand >= b.significand;
    const Extended& large = aLarger ? a : b;
    const Extended& small = aLarger ? b : a;
    // The larger at the top of 127 bits; the smaller shifted to its scale.
    const uint128 top = uint128{large.significand} << 63;
    const int scale = large.exponent - 63;
    const int shift = scale - small.exponent;
    uint128 aligned = 0;
    bool sticky = false;
    if (shift <= 0) {
        aligned = uint128{small.significand} << -shift;
    } else if (shift < 128) {
        aligned = uint128{small.significand} >> shift;
        sticky = (uint128{small.significand} & ((uint128{1} << shift) - 1)) != 0;
    } else {
        sticky = true;
    }
    if (large.negative == small.negative) return rounded(large.negative, top + aligned, scale, sticky);
    // The exact difference lies between top - aligned - 1 and top - aligned.
    const uint128 difference = top - aligned - (sticky ? 1 : 0);
    if (difference == 0 && !sticky) return {};
    return rounded(large.negative, difference, scale, sticky);
}

inline Extended subtract(const Extended& a, const Extended& b) {
    return add(a, {!b.negative, b.exponent, b.significand});
}

} // namespace extended_model
