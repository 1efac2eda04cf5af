#pragma once

#include <string>
#include <string_view>

namespace platform::console {

/// Reads the locale's character set and installs the SIGINT, SIGTERM and
/// SIGHUP handlers that put the terminal back before the process ends.
void open();

/// Clears the screen and homes the cursor when standard output is a terminal.
void clearScreen();

/// Code of the next key, without echo and without waiting for Enter; -1 at the
/// end of input. On a terminal a cursor or function key arrives as several
/// codes, none of them 27. Otherwise a key is the next byte of standard input.
int readKey();

/// Puts the terminal back into the mode it had before readKey changed it.
/// Async-signal-safe.
void restoreTerminal();

/// utf8 converted to the console's character set (UTF-8 where the locale's
/// set cannot hold Cyrillic).
std::string text(std::string_view utf8);

} // namespace platform::console
