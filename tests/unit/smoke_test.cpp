/*
 * Compiles the matrix and solver headers together, then checks one row count.
 */
#include <gtest/gtest.h>

#include "matrix6/matrix6"
#include "solver/linear_solve_3diag_compact.h"

TEST(Smoke, Builds) {
    TMatrix<double> m(2, 3);
    EXPECT_EQ(m.getSizeRow(), 2);
}
