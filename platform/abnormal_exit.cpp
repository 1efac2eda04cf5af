#include "abnormal_exit.h"

#include <unistd.h>

#include <cstdio>

#include "console.h"

namespace platform {

void terminateAbnormally() {
    static const char message[] = "Abnormal program termination\n";
    console::restoreTerminal();
    // Nothing useful can be done if standard error is gone.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(3);
}

void failAssertion(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    std::fflush(stderr);
    terminateAbnormally();
}

} // namespace platform
