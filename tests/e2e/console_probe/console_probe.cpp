// Drives the console layer the way the program does, for the tests to watch:
// prints the code of every key as [code]; after 'w' reads a word from std::cin,
// after 'c' clears the screen; ends at the end of input.

#include <iostream>
#include <string>

#include "platform/console.h"

int main() {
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
