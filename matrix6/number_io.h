#pragma once

// Stream adapters between matrix elements and their text. Elements of type
// double use the system's own number format and syntax (number_text.h);
// any other element type goes through the stream's own operators.

#include <iosfwd>
#include <istream>
#include <ostream>

namespace number_io {

/// Reads one integer: optional sign, then digits; a leading "0x" chooses base
/// 16 and a leading "0" base 8. Skips white space first. Returns false, leaving
/// value unchanged and the stream failed, when no integer can be read; does
/// nothing and returns false when any stream state is already set.
bool readInteger(std::istream& in, int& value);

/// Reads rows x cols numbers row by row into table. Once a read fails, that
/// element and every later one keep their values.
void readElements(std::istream& in, double* const* table, int rows, int cols);

/// Writes rows lines, each element right-aligned in a field of 14 characters
/// in the system's number format (trailing zeros kept with showpoint), each
/// line ended with endl.
void writeRows(std::ostream& out, const double* const* table, int rows, int cols);

template <typename T>
void readElements(std::istream& in, T* const* table, int rows, int cols) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) in >> table[i][j];
}

template <typename T>
void writeRows(std::ostream& out, const T* const* table, int rows, int cols) {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            out.width(14);
            out << table[i][j];
        }
        out << std::endl;
    }
}

} // namespace number_io
