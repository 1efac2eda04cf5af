/*
 * Checks the helpers behind the benchmarks: the generated test systems and the comparison of
 * result files. The system tests write a system into a string, split it at white space and look at
 * the words, so that they judge the text a program would read and not the doubles behind it. Word
 * 0 is the order n, and the n rows of n + 1 numbers follow. The comparison test needs no system
 * and runs on a table of number lists.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "test_systems.h"

namespace {

using bench::SystemKind;

std::string systemText(SystemKind kind, int n) {
    std::ostringstream out;
    bench::writeSystem(out, kind, n);
    return out.str();
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// Counts from the first nonzero digit and stops before an exponent: "0.00120" gives 3 and
// "1.20e-05" also 3. Without an 'e', find returns npos and substr keeps the whole word.
int significantDigits(const std::string& number) {
    int digits = 0;
    for (const char c : number.substr(0, number.find('e'))) {
        if (std::isdigit(static_cast<unsigned char>(c)) && (digits > 0 || c != '0')) ++digits;
    }
    return digits;
}

TEST(TestSystems, KindsAreKnownByTheirNames) {
    for (const auto kind : {SystemKind::tridiagonal, SystemKind::dense9})
        EXPECT_EQ(bench::systemKindNamed(bench::nameOf(kind)), kind);
    EXPECT_FALSE(bench::systemKindNamed("dense").has_value());
}

TEST(TestSystems, HoldTheOrderAndDiagonallyDominantRows) {
    constexpr int n = 7;
    for (const auto kind : {SystemKind::tridiagonal, SystemKind::dense9}) {
        const std::vector<std::string> all = words(systemText(kind, n));
        // For n = 7 this is 1 + 7 * 8 = 57 words. It has to be an ASSERT, since the indexing below
        // would run past the end of a shorter list.
        ASSERT_EQ(all.size(), 1u + n * (n + 1)) << bench::nameOf(kind);
        EXPECT_EQ(all[0], "7");
        // Both indices start at 0 and the 1 skips the order, so at(1, 0) is word 9 when n is 7.
        const auto at = [&](int i, int j) { return std::strtod(all[1 + i * (n + 1) + j].c_str(), nullptr); };
        for (int i = 0; i < n; ++i) {
            const double neighbours =
                (i > 0 ? std::fabs(at(i, i - 1)) : 0) + (i + 1 < n ? std::fabs(at(i, i + 1)) : 0);
            EXPECT_GT(std::fabs(at(i, i)), neighbours) << bench::nameOf(kind) << " row " << i;
            if (kind != SystemKind::tridiagonal) continue;
            for (int j = 0; j < n; ++j) {
                if (j < i - 1 || j > i + 1) {
                    EXPECT_EQ(all[1 + i * (n + 1) + j], "0") << "row " << i;
                }
            }
        }
    }
}

TEST(TestSystems, Dense9NumbersHaveNineSignificantDigitsInBothNotations) {
    const std::vector<std::string> all = words(systemText(SystemKind::dense9, 12));
    bool exponentSeen = false, fixedSeen = false;
    for (std::size_t k = 1; k < all.size(); ++k) {
        EXPECT_EQ(significantDigits(all[k]), 9) << all[k];
        (all[k].find('e') != std::string::npos ? exponentSeen : fixedSeen) = true;
    }
    EXPECT_TRUE(exponentSeen);
    EXPECT_TRUE(fixedSeen);
}

TEST(TestSystems, AreTheSameEveryTime) {
    EXPECT_EQ(systemText(SystemKind::dense9, 9), systemText(SystemKind::dense9, 9));
    EXPECT_EQ(systemText(SystemKind::tridiagonal, 9), systemText(SystemKind::tridiagonal, 9));
}

TEST(EndToEnd, ResultsAgreeToTheSixDigitsThatBothFormatsShow) {
    struct Case {
        std::vector<double> ours, theirs;
        bool agree;
    };
    // The limit is 1e-6 + 1e-5 times the larger magnitude. For 0.333333 and 0.333343 it is about
    // 4.3e-6, less than their difference of 1e-5, so they disagree.
    const Case cases[] = {
        {{0.333333, 1234.567891, 2}, {0.333333, 1234.57, 2}, true},
        {{0.000123}, {0.000123457}, true},
        {{1.234567e+08}, {1.23457e+08}, true},
        {{0.333333}, {0.333343}, false},
        {{1, 2}, {1}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bench::agreeToSixDigits(c.ours, c.theirs), c.agree) << c.ours.size();
}

} // namespace
