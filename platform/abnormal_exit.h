#pragma once

namespace platform {

/// Writes "Abnormal program termination" on standard error and ends the
/// process with status 3 at once: no exit handlers, no destructors.
/// Async-signal-safe.
[[noreturn]] void terminateAbnormally();

/// Writes "Assertion failed: <expression>, file <file>, line <line>" on
/// standard error, then terminates abnormally.
[[noreturn]] void failAssertion(const char* expression, const char* file, int line);

} // namespace platform
