// Drives the console layer the way the program does, for the tests to watch:
// prints the code of every key as [code]; after 'w' reads a word from std::cin,
// after 'c' clears the screen; ends at the end of input. With
// --read-fails-after N, the read of the terminal after its first N bytes
// fails with EIO (or with EINTR when EINTR follows), once; with --terminate-before-reading, the probe raises
// SIGTERM before its first key read.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>

#include "platform/console.h"

namespace {

int bytesBeforeFailure = 0;
int failure = EIO;

ssize_t readThenFailOnce(int descriptor, void* buffer, std::size_t count) {
    if (bytesBeforeFailure-- > 0) return ::read(descriptor, buffer, count);
    platform::console::terminalRead = ::read;
    errno = failure;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--read-fails-after") {
        bytesBeforeFailure = std::stoi(argv[2]);
        if (argc > 3 && std::string(argv[3]) == "EINTR") failure = EINTR;
        platform::console::terminalRead = readThenFailOnce;
    }
    std::ios::sync_with_stdio(false);
    platform::console::open();
    std::cout << "ready" << std::endl;
    if (argc > 1 && std::string(argv[1]) == "--terminate-before-reading") std::raise(SIGTERM);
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
