// Drives the console layer the way the program does, for the tests to watch:
// prints the code of every key as [code]; after 'w' reads a word from std::cin,
// after 'c' clears the screen; ends at the end of input.
// --read-fails-after N [EINTR | EINTR-then-end]: the read of the terminal
//     after its first N bytes fails with EIO (or with EINTR), once; with
//     EINTR-then-end the read after it finds the end of input, once.
// --next-byte-after MS: each byte of an escape sequence comes MS
//     milliseconds after the one before it, as far as the key read's wait
//     for it can tell (the bytes typed are there at once).
// --terminate-before-reading: the probe raises SIGTERM before its first key
//     read; --interrupt-and-terminate-before-reading: SIGUSR1 and SIGTERM,
//     both pending at once when they are unblocked.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>

#include "platform/console.h"

namespace {

int bytesBeforeFailure = 0;
int failure = EIO;
bool endAfterFailure = false;
int byteGapMs = 0;

ssize_t readThenFailOnce(int descriptor, void* buffer, std::size_t count) {
    if (bytesBeforeFailure-- > 0) return ::read(descriptor, buffer, count);
    if (bytesBeforeFailure < -1) {
        platform::console::terminalRead = ::read;
        return 0;
    }
    if (!endAfterFailure) platform::console::terminalRead = ::read;
    errno = failure;
    return -1;
}

int pollWithByteGap(pollfd* descriptors, nfds_t count, int timeoutMs) {
    return byteGapMs <= timeoutMs ? ::poll(descriptors, count, timeoutMs) : 0;
}

void raiseTwoSignalsAtOnce() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGUSR1);
    sigaddset(&both, SIGTERM);
    sigprocmask(SIG_BLOCK, &both, nullptr);
    std::raise(SIGUSR1);
    std::raise(SIGTERM);
    sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const std::string option = argc > 1 ? argv[1] : "";
    if (option == "--read-fails-after" && argc > 2) {
        bytesBeforeFailure = std::stoi(argv[2]);
        const std::string kind = argc > 3 ? argv[3] : "";
        if (kind == "EINTR" || kind == "EINTR-then-end") failure = EINTR;
        endAfterFailure = kind == "EINTR-then-end";
        platform::console::terminalRead = readThenFailOnce;
    }
    if (option == "--next-byte-after" && argc > 2) {
        byteGapMs = std::stoi(argv[2]);
        platform::console::terminalPoll = pollWithByteGap;
    }
    std::ios::sync_with_stdio(false);
    platform::console::open();
    std::cout << "ready" << std::endl;
    if (option == "--terminate-before-reading") std::raise(SIGTERM);
    if (option == "--interrupt-and-terminate-before-reading") raiseTwoSignalsAtOnce();
    for (;;) {
        const int key = platform::console::readKey();
        std::cout << '[' << key << ']' << std::endl;
        if (key < 0) return 0;
        if (key == 'w') {
            std::string word;
            std::cin >> word;
            std::cout << "word <" << word << '>' << std::endl;
        }
        if (key == 'c') platform::console::clearScreen();
    }
}
