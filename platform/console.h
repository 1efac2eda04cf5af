#pragma once

#include <string>
#include <string_view>

namespace platform::console {

/// What readKey returns for Esc, and at the end of input.
constexpr int escapeKey = 27;
constexpr int endOfInput = -1;

/// Takes the character set from the locale and installs the SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT handlers that put the terminal back before the process
/// ends by that signal (a signal ignored at start stays ignored), and the
/// SIGCONT handler that gives a key read its mode again after a stop. An
/// abnormal exit (a trap, a failed assertion) puts the terminal back too.
void open();

/// Clears the screen and homes the cursor when standard output is a terminal.
void clearScreen();

/// Code of the next key, without echo and without waiting for Enter; -1 at the
/// end of input or on a read error. Flushes std::cout first. On a terminal a
/// cursor or function key arrives as two codes, 0 and the last byte of its
/// escape sequence, so no part of it reads as Esc, '1' or '2'; Alt with a key
/// arrives as 0 and that key's code. When standard input is not a terminal, a
/// key is the next byte of std::cin.
int readKey();

/// Puts the terminal back into the mode it had before readKey changed it.
/// Idempotent and async-signal-safe.
void restoreTerminal();

/// utf8 converted to the console's character set; utf8 unchanged where that
/// set cannot hold it (the C locale's ASCII cannot hold Cyrillic).
std::string text(std::string_view utf8);

} // namespace platform::console
