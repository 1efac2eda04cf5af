#pragma once

namespace platform {

/// Unmasks the invalid-operation, denormal-operand, divide-by-zero and
/// overflow exceptions in both the x87 control word and MXCSR, and installs a
/// SIGFPE handler that writes "Floating point error: <kind>." and
/// "Abnormal program termination" on standard error and ends with status 3.
/// Underflow and precision stay masked.
void enableFloatingPointTraps();

} // namespace platform
