#include "load_system.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Each number needs at least one character and one separator, so an order
// whose numbers cannot fit in the file is refused before any storage is taken.
bool orderFitsInFile(int n, std::uintmax_t fileSize) {
    const auto numbers = static_cast<std::uintmax_t>(n) * (static_cast<std::uintmax_t>(n) + 1);
    return 2 * numbers + 1 <= fileSize;
}

} // namespace

bool readSystem(platform::TextFileReader& in_file, TMatrix<double>& a_b) {
    int n = 0;
    if (!matrix6::number_io::readInteger(in_file, n)) return false;
    // The matrix has n + 1 columns, a count that an int must hold.
    if (n == std::numeric_limits<int>::max()) return false;
    if (n > 0 && !orderFitsInFile(n, in_file.sizeOnDisk())) return false;
    TMatrix<double> loaded;
    loaded.setSize(n, n + 1);
    if (loaded.getSizeRow() == 0) return false;
    loaded.readArray(in_file);
    if (in_file.fail()) return false;
    // Emptied, a_b takes over the storage of loaded instead of a copy.
    a_b.setSize(0, 0);
    a_b = std::move(loaded);
    return true;
}
