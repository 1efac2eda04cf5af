// Drives the console layer the way the program does, for the tests to watch:
// prints the code of every key as [code]; after 'w' reads a word from std::cin,
// after 'c' clears the screen; ends at the end of input. With
// --read-fails-once, the first read of the terminal fails with EIO.

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "platform/console.h"

namespace {

ssize_t failOnceWithEIO(int, void*, std::size_t) {
    platform::console::terminalRead = ::read;
    errno = EIO;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--read-fails-once") platform::console::terminalRead = failOnceWithEIO;
    std::ios::sync_with_stdio(false);
    platform::console::open();
    std::cout << "ready" << std::endl;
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
