#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::console {

/// What readKey returns for Esc, and at the end of input.
constexpr int escapeKey = 27;
constexpr int endOfInput = -1;

/// Takes the character set from the locale, makes every signal that ends the
/// process and every abnormal exit (a trap, a failed assertion) put the
/// terminal back first (platform::termination), and installs the SIGCONT
/// handler that gives a key read its mode again after a stop.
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

/// The next whitespace-delimited word of std::cin, typed on an echoed line at a
/// terminal; empty at the end of input. On a terminal the end of input
/// (Ctrl-D) ends only this read, since more can be typed after it.
std::string readWord();

/// Puts the terminal back into the mode it had before readKey changed it.
/// Idempotent and async-signal-safe.
void restoreTerminal();

/// The call by which a key read takes bytes from a terminal: ::read, unless
/// a test puts one in its place that fails as a terminal can.
extern ssize_t (*terminalRead)(int descriptor, void* buffer, std::size_t count);

/// The call by which a key read waits up to timeoutMs for the next byte of an
/// escape sequence: ::poll, unless a test puts one in its place that has the
/// bytes come as late as it chooses.
extern int (*terminalPoll)(pollfd* descriptors, nfds_t count, int timeoutMs);

/// utf8 converted to the console's character set; utf8 unchanged where that
/// set cannot hold it (the C locale's ASCII cannot hold Cyrillic).
std::string text(std::string_view utf8);

} // namespace platform::console
