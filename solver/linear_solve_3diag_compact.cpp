#include "linear_solve_3diag_compact.h"

TMatrix<double> linearSolve3DiagCompact(TMatrix<double>& a, TMatrix<double>& b) {
    using extended = long double;

    const int n = a.getSizeRow();
    TMatrix<double> mu(n, 1);
    TMatrix<double> g(n, 1);
    TMatrix<double> x(n, 1);

    mu[1] = 1 / extended{a(1, 1)};
    g[1] = extended{mu[1]} * b[1];
    for (int k = 2; k <= n; ++k) {
        mu[k] = 1 / (extended{a(k, k)} - extended{a(k, k - 1)} * a(k - 1, k) * mu[k - 1]);
        g[k] = (extended{b[k]} - extended{a(k, k - 1)} * g[k - 1]) * mu[k];
    }

    extended last = g[n];
    // Without the x87 load a plain copy becomes a move that never traps on a subnormal.
    asm volatile("" : "+t"(last));
    x[n] = last;
    for (int k = n - 1; k >= 1; --k) x[k] = extended{g[k]} - extended{mu[k]} * a(k, k + 1) * x[k + 1];

    return TMatrix<double>(x);
}
