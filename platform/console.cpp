#include "console.h"

namespace platform::console {
void open() {}
void clearScreen() {}
int readKey() { return -1; }
void restoreTerminal() {}
std::string text(std::string_view utf8) { return std::string(utf8); }
} // namespace platform::console
