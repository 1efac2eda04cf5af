#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "test_systems.h"

namespace bench {

enum class ReadMethod { readArray, fromChars, streamExtraction };
enum class WriteMethod { writeArray, writeArrayShowpoint, toCharsFixed, toCharsScientific, snprintfFixed };

std::string_view methodName(ReadMethod method);
std::string_view methodName(WriteMethod method);
/// "read <kind>: <method>" and "write <kind>: <method>".
std::string benchmarkName(SystemKind kind, ReadMethod method);
std::string benchmarkName(SystemKind kind, WriteMethod method);

/// The counter in which every benchmark below reports how many numbers one
/// iteration converts.
inline constexpr const char* numbersCounter = "numbers";

struct TestFile {
    SystemKind kind;
    std::string path;
};

/// Registers, for each file, the reading benchmarks over its bytes and the
/// writing benchmarks over its numbers. Each file must hold a system of the
/// kind it names; nothing when it cannot be read.
bool registerNumberTextBenchmarks(const std::vector<TestFile>& files);

} // namespace bench
