#include "fp_traps.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "abnormal_exit.h"

namespace platform {
namespace {

// Exception bits, the same in the x87 status word and in MXCSR's flags.
constexpr unsigned invalidBit = 0x01;
constexpr unsigned denormalBit = 0x02;
constexpr unsigned divideByZeroBit = 0x04;
constexpr unsigned overflowBit = 0x08;
constexpr unsigned trappedBits = invalidBit | denormalBit | divideByZeroBit | overflowBit;

// The exceptions that were both raised and unmasked when the trap fired.
unsigned pendingExceptions(const ucontext_t* context) {
    const auto* fpu = context->uc_mcontext.fpregs;
    if (fpu == nullptr) return 0;
    const unsigned x87 = fpu->swd & ~fpu->cwd;
    const unsigned sse = fpu->mxcsr & ~(fpu->mxcsr >> 7);
    return (x87 | sse) & 0x3F;
}

const char* describe(unsigned exceptions, int code) {
    if (exceptions & invalidBit) return "Domain";
    if (exceptions & denormalBit) return "Denormal";
    if (exceptions & divideByZeroBit) return "Divide by 0";
    if (exceptions & overflowBit) return "Overflow";
    if (code == FPE_INTDIV || code == FPE_FLTDIV) return "Divide by 0";
    if (code == FPE_INTOVF || code == FPE_FLTOVF) return "Overflow";
    return "Domain";
}

void writeText(const char* text) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

void onFloatingPointTrap(int, siginfo_t* info, void* context) {
    const unsigned exceptions = pendingExceptions(static_cast<const ucontext_t*>(context));
    writeText("Floating point error: ");
    writeText(describe(exceptions, info->si_code));
    writeText(".\n");
    terminateAbnormally();
}

} // namespace

void enableFloatingPointTraps() {
    struct sigaction action {};
    action.sa_sigaction = onFloatingPointTrap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);

    std::uint16_t controlWord;
    std::uint32_t mxcsr;
    asm volatile("fnstcw %0" : "=m"(controlWord));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    controlWord &= static_cast<std::uint16_t>(~trappedBits);
    mxcsr &= ~0x3Fu; // stale flags would fire at once
    mxcsr &= ~(trappedBits << 7);
    asm volatile("fnclex");
    asm volatile("fldcw %0" : : "m"(controlWord));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

} // namespace platform
