#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

/// One of the library's operations beside a loop of the same roundings on
/// plain arrays, with the most time that the library may take for it, as a
/// multiple of the loop's time; nothing for a row that only informs.
struct ArithmeticComparison {
    std::string ours;
    std::string other;
    std::optional<double> timeLimit;
};

/// Registers the benchmarks of the matrix arithmetic and the solver, each
/// reporting in numbersCounter the terms, elements or rows of one iteration,
/// and the loops that they are compared with. False, with a line on standard
/// error, when a result of the library differs in any bit from its loop's.
bool registerArithmeticBenchmarks();

/// The comparisons of the benchmarks registered above, as the table shows them.
std::vector<ArithmeticComparison> arithmeticComparisons();

} // namespace bench
