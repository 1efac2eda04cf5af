#pragma once

#include "matrix6/matrix6"
#include "platform/text_file.h"

/// Reads the order n and the n rows of [A|b] from in_file into a fresh matrix,
/// and only when all of it was read does it replace a_b: a bad file never
/// costs the loaded system. False when the order cannot be read, is not
/// positive or is too large for the file, a number cannot be read or the data
/// ends early.
bool readSystem(platform::TextFileReader& in_file, TMatrix<double>& a_b);
