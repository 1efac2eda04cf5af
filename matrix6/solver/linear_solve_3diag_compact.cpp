#include "linear_solve_3diag_compact.h"

#include <utility>

#include "matrix6/detail/fpu.h"

namespace {

namespace fpu = matrix6::detail::fpu;
using extended = long double;

// The compact scheme on the entries d(k) = a(k, k), l(k) = a(k, k-1),
// u(k) = a(k, k+1) and rhs(k) = b[k] of system, into the vectors mu, g and x,
// all indexed from 1. Each store rounds through fpu::rounded, so that it traps
// before the next statement reads an entry (and perhaps reports it out of range).
template <typename System, typename Vector>
void solveCompact(const System& s, int n, Vector& mu, Vector& g, Vector& x) {
    mu[1] = fpu::rounded(1 / extended{s.d(1)});
    g[1] = fpu::rounded(extended{mu[1]} * s.rhs(1));
    for (int k = 2; k <= n; ++k) {
        mu[k] = fpu::rounded(1 / (extended{s.d(k)} - extended{s.l(k)} * s.u(k - 1) * mu[k - 1]));
        g[k] = fpu::rounded((extended{s.rhs(k)} - extended{s.l(k)} * g[k - 1]) * mu[k]);
    }

    // Through the x87 too: a plain copy would be a move that never traps on a subnormal g[n].
    x[n] = fpu::rounded(g[n]);
    for (int k = n - 1; k >= 1; --k)
        x[k] = fpu::rounded(extended{g[k]} - extended{mu[k]} * s.u(k) * x[k + 1]);
}

// The entries through the access operations of a and b, each read where the
// recurrence reads it, so that one outside a or b is reported in its place
// among the stores and their traps.
struct CheckedSystem {
    const TMatrix<double>& a;
    const TMatrix<double>& b;
    const double& d(int k) const { return a(k, k); }
    const double& l(int k) const { return a(k, k - 1); }
    const double& u(int k) const { return a(k, k + 1); }
    const double& rhs(int k) const { return b[k]; }
};

// n values in one block, indexed from 1 as a vector is.
struct Contiguous {
    double* first;
    double& operator[](int k) const { return first[k - 1]; }
};

// The three diagonals and the right-hand side, read once through the rows of
// a and b, and the sweep's mu, g and x, each in a block of its own. With
// shapes that fit, no read reports anything, and a copy of a double raises no
// exception: an entry traps as a denormal only where the recurrence reads it.
class ContiguousSweep {
  public:
    ContiguousSweep(const TMatrix<double>& a, const TMatrix<double>& b, int n) : blocks(7, n) {
        for (int k = 1; k <= n; ++k) {
            diagonal[k] = a(k, k);
            if (k > 1) lower[k] = a(k, k - 1);
            if (k < n) upper[k] = a(k, k + 1);
            right[k] = b[k];
        }
    }
    const double& d(int k) const { return diagonal[k]; }
    const double& l(int k) const { return lower[k]; }
    const double& u(int k) const { return upper[k]; }
    const double& rhs(int k) const { return right[k]; }

  private:
    TMatrix<double> blocks;
    const Contiguous diagonal{&blocks(1, 1)};
    const Contiguous lower{&blocks(2, 1)};
    const Contiguous upper{&blocks(3, 1)};
    const Contiguous right{&blocks(4, 1)};

  public:
    Contiguous mu{&blocks(5, 1)};
    Contiguous g{&blocks(6, 1)};
    Contiguous x{&blocks(7, 1)};
};

// Whether a has n columns at least and b n entries, so that the recurrence
// reads nothing outside them.
bool shapesFit(const TMatrix<double>& a, const TMatrix<double>& b, int n) {
    const bool entriesFit =
        (b.getSizeRow() == 1 && b.getSizeCol() >= n) || (b.getSizeCol() == 1 && b.getSizeRow() >= n);
    return n >= 1 && a.getSizeCol() >= n && entriesFit;
}

} // namespace

TMatrix<double> linearSolve3DiagCompact(const TMatrix<double>& a, const TMatrix<double>& b) {
    const int n = a.getSizeRow();
    if (shapesFit(a, b, n)) {
        TMatrix<double> x(n, 1);
        ContiguousSweep sweep(a, b, n);
        solveCompact(sweep, n, sweep.mu, sweep.g, sweep.x);
        for (int k = 1; k <= n; ++k) x[k] = sweep.x[k];
        return TMatrix<double>(std::move(x));
    }
    TMatrix<double> mu(n, 1);
    TMatrix<double> g(n, 1);
    TMatrix<double> x(n, 1);
    solveCompact(CheckedSystem{a, b}, n, mu, g, x);
    return TMatrix<double>(std::move(x));
}
