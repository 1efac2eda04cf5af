#include "linear_solve_3diag_compact.h"

#include "matrix6/detail/fpu.h"

namespace {
namespace fpu = matrix6::detail::fpu;
}

TMatrix<double> linearSolve3DiagCompact(const TMatrix<double>& a, const TMatrix<double>& b) {
    using extended = long double;

    const int n = a.getSizeRow();
    TMatrix<double> mu(n, 1);
    TMatrix<double> g(n, 1);
    TMatrix<double> x(n, 1);

    // Each store rounds through fpu::rounded, so that it traps before the next
    // statement reads an element (and perhaps reports it out of range).
    mu[1] = fpu::rounded(1 / extended{a(1, 1)});
    g[1] = fpu::rounded(extended{mu[1]} * b[1]);
    for (int k = 2; k <= n; ++k) {
        mu[k] = fpu::rounded(1 / (extended{a(k, k)} - extended{a(k, k - 1)} * a(k - 1, k) * mu[k - 1]));
        g[k] = fpu::rounded((extended{b[k]} - extended{a(k, k - 1)} * g[k - 1]) * mu[k]);
    }

    // Through the x87 too: a plain copy would be a move that never traps on a subnormal g[n].
    x[n] = fpu::rounded(g[n]);
    for (int k = n - 1; k >= 1; --k)
        x[k] = fpu::rounded(extended{g[k]} - extended{mu[k]} * a(k, k + 1) * x[k + 1]);

    return TMatrix<double>(x);
}
