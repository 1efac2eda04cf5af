#pragma once

// Systems on which the compact scheme is and is not to be trusted, as the
// rows of their augmented matrices [A|b], with whether the backward error of
// the solution it gives exceeds the limit. The unit tests solve them in
// memory, the end-to-end tests through the program.

#include <cmath>
#include <vector>

namespace accuracy {

using Rows = std::vector<std::vector<double>>;

struct System {
    const char* name;
    Rows augmented;
    bool inaccurate;
};

/// The n x (n+1) augmented matrix with diagonal d(k), sub-diagonal l(k),
/// super-diagonal u(k) and right-hand side rhs(k), zeros elsewhere.
template <typename D, typename L, typename U, typename B> Rows banded(int n, D d, L l, U u, B rhs) {
    Rows rows(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0));
    for (int k = 1; k <= n; ++k) {
        std::vector<double>& row = rows[static_cast<std::size_t>(k - 1)];
        row[static_cast<std::size_t>(k - 1)] = d(k);
        if (k > 1) row[static_cast<std::size_t>(k - 2)] = l(k);
        if (k < n) row[static_cast<std::size_t>(k)] = u(k);
        row[static_cast<std::size_t>(n)] = rhs(k);
    }
    return rows;
}

/// The (-1, 2, -1) matrix of order n, whose condition number grows as n^2.
inline Rows poisson(int n) {
    const auto minusOne = [](int) { return -1.0; };
    return banded(
        n, [](int) { return 2.0; }, minusOne, minusOne, [](int k) { return 1.0 + k % 3; });
}

/// A diagonally dominant matrix whose rows are scaled by powers of ten from
/// 1e-150 to 1e150, in an order that jumps.
inline Rows rowScaledDominant(int n) {
    const auto scale = [](int k) { return std::pow(10.0, (k * 37) % 301 - 150); };
    return banded(
        n, [&](int k) { return (4.0 + k % 3) * scale(k); }, [&](int k) { return (1.0 + k % 2) * scale(k); },
        [&](int k) { return -scale(k); }, [&](int k) { return (k % 7 - 3.0) * scale(k); });
}

inline const std::vector<System>& systems() {
    static const std::vector<System> table = {
        // x1 comes out 1.0000000828877091 against 1.0000000001.
        {"small leading pivot", {{1e-10, 1, 1}, {1, 1, 2}}, true},
        // The second pivot, 9.3e-17 (the diagonal less 1/3), comes out 1.1e-16 with 1/3 rounded;
        // x1 comes out 0 against 2/9.
        {"tiny pivot in mid-sweep", {{3, 1, 0, 1}, {1, 0.3333333333333334, 1, 1}, {0, 1, 1, 1}}, true},
        // The second reciprocal pivot, about -1e-450, underflows to 0 without a trap:
        // x1 comes out 1e150 against 1e-150.
        {"silent underflow",
         {{1e-150, 1e150, 0, 1}, {1e150, 1, 1e-150, 1}, {0, 1e-150, 1e-150, 1e-150}},
         true},
        // A small leading pivot again, in the first two rows. The third row, apart from them,
        // holds the largest x and b and so sets the backward error's denominator,
        // 2 * max|x| + max|b|: to the limit itself, exactly, and then to five times it.
        {"backward error at the limit",
         {{5e-10, 1, 0, 1}, {1, 1, 0, 2}, {0, 0, 1, 466.16380052396283}},
         false},
        {"backward error five times the limit", {{5e-10, 1, 0, 1}, {1, 1, 0, 2}, {0, 0, 1, 93.2}}, true},
        {"diagonally dominant", {{4, 1, 0, 1}, {1, 4, 1, 2}, {0, 1, 4, 3}}, false},
        {"Poisson of order 1000", poisson(1000), false},
        {"badly row-scaled dominant", rowScaledDominant(300), false},
    };
    return table;
}

} // namespace accuracy
