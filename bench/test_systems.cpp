#include "test_systems.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>

namespace bench {
namespace {

constexpr std::uint64_t seed = 20240601;

// The numbers of one system, drawn from a fixed engine. Bounded draws use the
// raw engine output, whose sequence the standard fixes, so a system does not
// depend on the library that built the generator.
class NumberSource {
  public:
    std::uint64_t below(std::uint64_t bound) { return engine() % bound; }
    bool coin() { return below(2) == 1; }

    // A number with six decimals and a whole part in [wholeLow, wholeBound).
    void appendDecimal(std::string& line, bool negative, std::uint64_t wholeLow, std::uint64_t wholeBound) {
        char text[32];
        const auto whole = wholeLow + below(wholeBound - wholeLow);
        const int length = std::snprintf(text, sizeof text, "%s%llu.%06llu", negative ? "-" : "",
                                         static_cast<unsigned long long>(whole),
                                         static_cast<unsigned long long>(below(1000000)));
        line.append(text, static_cast<std::size_t>(length));
    }

    // A number of nine significant digits d1..d9 worth 0.d1d2...d9 * 10^exponent,
    // exponent at most 9.
    void appendNineDigits(std::string& line, bool negative, int exponent) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%llu",
                      static_cast<unsigned long long>(100000000 + below(900000000)));
        const std::string_view d(digits, 9);
        if (negative) line += '-';
        if (below(4) == 0) {
            char suffix[8];
            const int power = exponent - 1;
            std::snprintf(suffix, sizeof suffix, "e%c%02d", power < 0 ? '-' : '+',
                          power < 0 ? -power : power);
            line.append(d.substr(0, 1)).append(".").append(d.substr(1)).append(suffix);
        } else if (exponent <= 0) {
            line.append("0.").append(static_cast<std::size_t>(-exponent), '0').append(d);
        } else {
            const auto point = static_cast<std::size_t>(exponent);
            line.append(d.substr(0, point)).append(".").append(d.substr(point));
        }
    }

  private:
    std::mt19937_64 engine{seed};
};

// Off-diagonal entries below 1, diagonal entries from 3: dominance with room.
void appendTridiagonalRow(std::string& line, NumberSource& numbers, int row, int n) {
    for (int col = 0; col < n; ++col) {
        if (col > 0) line += ' ';
        if (col == row)
            numbers.appendDecimal(line, false, 3, 5);
        else if (col == row - 1 || col == row + 1)
            numbers.appendDecimal(line, numbers.coin(), 0, 1);
        else
            line += '0';
    }
    line += ' ';
    numbers.appendDecimal(line, numbers.coin(), 0, 10);
}

// Off-diagonal magnitudes below 100, diagonal ones from 1000.
void appendDense9Row(std::string& line, NumberSource& numbers, int row, int n) {
    for (int col = 0; col < n; ++col) {
        if (col > 0) line += ' ';
        if (col == row)
            numbers.appendNineDigits(line, false, 4);
        else
            numbers.appendNineDigits(line, numbers.coin(), static_cast<int>(numbers.below(5)) - 2);
    }
    line += ' ';
    numbers.appendNineDigits(line, numbers.coin(), 3);
}

} // namespace

std::optional<SystemKind> systemKindNamed(std::string_view name) {
    for (const auto kind : {SystemKind::tridiagonal, SystemKind::dense9})
        if (name == nameOf(kind)) return kind;
    return std::nullopt;
}

std::string_view nameOf(SystemKind kind) {
    return kind == SystemKind::tridiagonal ? "tridiagonal" : "dense9";
}

void writeSystem(std::ostream& out, SystemKind kind, int n) {
    NumberSource numbers;
    out << n << '\n';
    std::string line;
    for (int row = 0; row < n; ++row) {
        line.clear();
        if (kind == SystemKind::tridiagonal)
            appendTridiagonalRow(line, numbers, row, n);
        else
            appendDense9Row(line, numbers, row, n);
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

bool writeSystemFile(const std::string& path, SystemKind kind, int n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    writeSystem(out, kind, n);
    out.close();
    return !out.fail();
}

} // namespace bench
