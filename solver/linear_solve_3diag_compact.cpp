#include "linear_solve_3diag_compact.h"

TMatrix<double> linearSolve3DiagCompact(TMatrix<double>& a, TMatrix<double>& b) {
    (void)a;
    (void)b;
    return TMatrix<double>();
}
