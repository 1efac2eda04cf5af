// A program of its own that uses the matrix library: a block, the arithmetic,
// the text form, the tridiagonal solver and the check of its solution.
#include <iostream>

#include <matrix6/matrix6>
#include <matrix6/solver/backward_error_3diag.h>
#include <matrix6/solver/linear_solve_3diag_compact.h>

int main() {
    const double rows[] = {2, 1, 0, 1, 2, 1, 0, 1, 2};
    TMatrix<double> a;
    a.initStat(rows, 3, 3);

    // The leading 2 x 2 block, doubled, with 0.5 added along its diagonal.
    const TMatrix<double> block = a.getPart(1, 1, 2, 2) * 2.0 + 0.5;
    block.writeArray(std::cout);

    // The right-hand side whose solution is (1, 2, 3), solved again.
    const double solution[] = {1, 2, 3};
    TMatrix<double> expected;
    expected.initStat(solution, 3, 1);
    TMatrix<double> b = a * expected;
    TMatrix<double> x = linearSolve3DiagCompact(a, b);
    x.getTranspose().writeArray(std::cout);

    // The scheme does not pivot: its backward error tells whether x can be trusted.
    const bool trusted = matrix6::backwardError3Diag(a, b, x) <= matrix6::backwardErrorLimit;
    std::cout << (trusted ? "trusted" : "not trusted") << '\n';
}
