#pragma once

#include "matrix6/matrix6"

/// Solves the tridiagonal system a * x = b by the compact scheme and returns x
/// as an n x 1 matrix (n = rows of a). b may be a row or a column.
TMatrix<double> linearSolve3DiagCompact(TMatrix<double>& a, TMatrix<double>& b);
