// generate_system <kind> <n> <file>: writes a test system of order n, kind
// "tridiagonal" or "dense9", always the same one for the same arguments.

#include <charconv>
#include <cstring>
#include <iostream>

#include "test_systems.h"

int main(int argc, char** argv) {
    const auto kind = argc == 4 ? bench::systemKindNamed(argv[1]) : std::nullopt;
    int n = 0;
    const char* const order = argc == 4 ? argv[2] : "";
    const char* const orderEnd = order + std::strlen(order);
    const auto [parsedEnd, error] = std::from_chars(order, orderEnd, n);
    if (!kind || error != std::errc() || parsedEnd != orderEnd || n < 1) {
        std::cerr << "usage: generate_system tridiagonal|dense9 <order, at least 1> <file>\n";
        return 2;
    }
    if (!bench::writeSystemFile(argv[3], *kind, n)) {
        std::cerr << "generate_system: cannot write " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
