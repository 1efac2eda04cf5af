// The matrix arithmetic and the solver on matrices in memory: what each
// element result costs, its store into a double included.

#include <benchmark/benchmark.h>

#include "matrix6/matrix6"
#include "matrix6/solver/linear_solve_3diag_compact.h"

namespace {

// Normal values of a few magnitudes, the same for the same arguments.
TMatrix<double> filledMatrix(int rows, int cols) {
    TMatrix<double> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) m(i, j) = 1 + (i * 7 + j * 13) % 97 / 8.0;
    return m;
}

// A diagonally dominant tridiagonal matrix, zeros elsewhere.
TMatrix<double> tridiagonalMatrix(int n) {
    TMatrix<double> a(n, n);
    a.init(0);
    for (int k = 1; k <= n; ++k) {
        a(k, k) = 4 + k % 3;
        if (k > 1) a(k, k - 1) = 1 + k % 2;
        if (k < n) a(k, k + 1) = 1;
    }
    return a;
}

void countElements(benchmark::State& state, long long elements) {
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * elements);
}

void elementwiseSum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const TMatrix<double> a = filledMatrix(n, n);
    const TMatrix<double> b = filledMatrix(n, n);
    for (auto _ : state) {
        TMatrix<double> sum = a + b;
        benchmark::DoNotOptimize(sum(1, 1));
    }
    countElements(state, 1LL * n * n);
}

// update, run on an n x n matrix again and again; counts the elements that
// one update changes, changedPerRow in each row.
template <typename Update> void inPlace(benchmark::State& state, long long changedPerRow, Update update) {
    const int n = static_cast<int>(state.range(0));
    TMatrix<double> a = filledMatrix(n, n);
    for (auto _ : state) {
        update(a);
        benchmark::DoNotOptimize(a(1, 1));
    }
    countElements(state, changedPerRow * n);
}

void scalarProduct(benchmark::State& state) {
    inPlace(state, state.range(0), [](TMatrix<double>& a) { a *= 1.0000001; });
}

void diagonalShift(benchmark::State& state) {
    inPlace(state, 1, [](TMatrix<double>& a) { a += 0.5; });
}

// Counts the multiply-adds, each with its rounded store of the sum.
void matrixProduct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const TMatrix<double> a = filledMatrix(n, n);
    const TMatrix<double> b = filledMatrix(n, n);
    for (auto _ : state) {
        TMatrix<double> product = a * b;
        benchmark::DoNotOptimize(product(1, 1));
    }
    countElements(state, 1LL * n * n * n);
}

void dotProduct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const TMatrix<double> a = filledMatrix(1, n);
    const TMatrix<double> b = filledMatrix(n, 1);
    for (auto _ : state) benchmark::DoNotOptimize(a % b);
    countElements(state, n);
}

// Counts the rows, each with its three rounded stores (mu, g, x).
void solve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TMatrix<double> a = tridiagonalMatrix(n);
    TMatrix<double> b = filledMatrix(n, 1);
    for (auto _ : state) {
        TMatrix<double> x = linearSolve3DiagCompact(a, b);
        benchmark::DoNotOptimize(x(1, 1));
    }
    countElements(state, n);
}

} // namespace

BENCHMARK(elementwiseSum)->Name("matrix: m + m")->Arg(500);
BENCHMARK(scalarProduct)->Name("matrix: m *= c")->Arg(500);
BENCHMARK(diagonalShift)->Name("matrix: m += c")->Arg(2000);
BENCHMARK(matrixProduct)->Name("matrix: m * m")->Arg(150);
BENCHMARK(dotProduct)->Name("matrix: m % m")->Arg(100000);
BENCHMARK(solve)->Name("solver")->Arg(2000);
