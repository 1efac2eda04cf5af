#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "matrix6/matrix6"

using Matrix = TMatrix<double>;
using Rows = std::vector<std::vector<double>>;
using Codes = std::vector<int>;

/// Builds a matrix from its rows; an empty list gives an empty matrix.
inline Matrix matrixOf(std::initializer_list<std::initializer_list<double>> rows) {
    Matrix m;
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    const int row_count = static_cast<int>(rows.size());
    const int col_count = row_count == 0 ? 0 : static_cast<int>(rows.begin()->size());
    m.initStat(flat.data(), row_count, col_count);
    return m;
}

inline Rows rowsOf(const Matrix& m) {
    Rows rows(static_cast<std::size_t>(m.getSizeRow()));
    for (int i = 1; i <= m.getSizeRow(); ++i)
        for (int j = 1; j <= m.getSizeCol(); ++j) rows[static_cast<std::size_t>(i - 1)].push_back(m(i, j));
    return rows;
}

struct Shape {
    int rows;
    int cols;
    friend bool operator==(const Shape&, const Shape&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shape& s) {
        return out << s.rows << 'x' << s.cols;
    }
};

inline Shape shapeOf(const Matrix& m) {
    return {m.getSizeRow(), m.getSizeCol()};
}

/// Captures what the matrix class writes on standard output, so that a test
/// can check which error lines an operation wrote, in order.
class ErrorLinesTest : public ::testing::Test {
  protected:
    void SetUp() override { saved = std::cout.rdbuf(captured.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(saved); }

    /// The codes of the error lines written since the last call.
    Codes takeCodes() {
        Codes codes;
        std::istringstream lines(takeText());
        const std::string prefix = "TMatrix ERROR: #";
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << "unexpected output line: " << line;
            codes.push_back(std::stoi(line.substr(prefix.size())));
        }
        return codes;
    }

    /// Forgets the lines written while a test set up its operands.
    void discardOutput() { captured.str(""); }

    std::string takeText() {
        std::string text = captured.str();
        captured.str("");
        return text;
    }

  private:
    std::ostringstream captured;
    std::streambuf* saved = nullptr;
};

/// Matches exactly what a floating-point trap leaves on standard error.
inline testing::Matcher<const std::string&> trapMessage(const std::string& kind) {
    return testing::Eq("Floating point error: " + kind + ".\nAbnormal program termination\n");
}
