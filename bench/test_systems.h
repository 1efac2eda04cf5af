#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace bench {

/// tridiagonal: a diagonally dominant tridiagonal matrix written densely, with
/// "0" everywhere off the three diagonals and up to six decimals elsewhere.
/// dense9: every number has nine significant digits, a quarter of them in
/// exponent notation; the three diagonals are diagonally dominant, so the
/// system solves as well.
enum class SystemKind { tridiagonal, dense9 };

std::optional<SystemKind> systemKindNamed(std::string_view name);
std::string_view nameOf(SystemKind kind);

/// Writes the order n, then the n rows of [A|b], one row per line. The same
/// arguments always give the same bytes.
void writeSystem(std::ostream& out, SystemKind kind, int n);

/// writeSystem into the file at path, created or truncated; false when the
/// file could not be written whole.
bool writeSystemFile(const std::string& path, SystemKind kind, int n);

} // namespace bench
