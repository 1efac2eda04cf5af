#include "number_io.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "number_text.h"
#include "platform/fp_traps.h"

namespace number_io {
namespace {

using Traits = std::istream::traits_type;
static_assert(Traits::eof() == number_text::endOfText);

// What a read takes out of a stream buffer ahead of the scan. Characters
// that the buffer holds ready are moved into a local block in one go, which
// keeps the scan out of the buffer's pointers. What the scan leaves unused
// goes back with sputbackc, which succeeds because those characters came out
// of the buffer's get area and nothing has been read since. A buffer
// without a get area is read one character at a time, looked at with sgetc
// before it is taken.
class StreamBlock {
  public:
    struct Chars {
        const char* first;
        const char* last;
        int next; // the first of them, or of the buffer when there are none
    };

    StreamBlock(std::streambuf& buffer, std::streamsize limit)
        : buffer(buffer), limit(std::min(limit, capacity)) {}
    StreamBlock(const StreamBlock&) = delete;
    StreamBlock& operator=(const StreamBlock&) = delete;

    Chars refill() {
        const int c = buffer.sgetc();
        if (Traits::eq_int_type(c, Traits::eof())) return {block, block, number_text::endOfText};
        const std::streamsize ready = buffer.in_avail();
        const std::streamsize count = ready < 2 ? 0 : buffer.sgetn(block, std::min(ready, limit));
        if (count <= 0) return {block, block, c};
        return {block, block + count, static_cast<unsigned char>(block[0])};
    }
    void takeFromBuffer() { buffer.sbumpc(); }

    /// Returns the unused characters first to last; false if one was refused.
    bool giveBack(const char* first, const char* last) {
        while (last != first) {
            if (Traits::eq_int_type(buffer.sputbackc(*--last), Traits::eof())) return false;
        }
        return true;
    }

    // The text of a number, kept for the rare one that needs it converted
    // from its characters. It grows for the long texts that the syntax allows.
    char* textBegin() { return text.data(); }
    char* textEnd() { return text.data() + text.size(); }
    char* growText(char* position) {
        const auto used = static_cast<std::size_t>(position - text.data());
        text.resize(2 * text.size());
        return text.data() + used;
    }

  private:
    static constexpr std::streamsize capacity = 4096;
    std::streambuf& buffer;
    const std::streamsize limit;
    char block[capacity];
    std::string text = std::string(64, '\0');
};

// The character source of the scanners over a StreamBlock. It holds its
// positions itself, so that they can stay in registers during a scan.
class StreamChars {
  public:
    explicit StreamChars(StreamBlock& block) : block(block) { startText(); }

    int peek() { return next != last ? static_cast<unsigned char>(*next) : refill(); }
    void skip() {
        if (next != last)
            ++next;
        else
            block.takeFromBuffer();
    }
    // Not inlined, it would take the positions out of registers.
    [[gnu::always_inline]] void take() {
        if (textNext == textLast) growText();
        *textNext++ = static_cast<char>(peek());
        skip();
    }
    void startText() {
        textNext = block.textBegin();
        textLast = block.textEnd();
    }
    const char* textBegin() { return block.textBegin(); }
    const char* textEnd() const { return textNext; }
    bool giveBack() { return block.giveBack(next, last); }

  private:
    StreamBlock& block;
    const char* next = nullptr;
    const char* last = nullptr;
    char* textNext = nullptr;
    char* textLast = nullptr;

    int refill() {
        const StreamBlock::Chars chars = block.refill();
        next = chars.first;
        last = chars.last;
        return chars.next;
    }
    void growText() {
        textNext = block.growText(textNext);
        textLast = block.textEnd();
    }
};

std::ios_base::iostate failure(StreamChars& source) {
    return source.peek() == number_text::endOfText ? std::ios_base::failbit | std::ios_base::eofbit
                                                   : std::ios_base::failbit;
}

std::ios_base::iostate readNumber(StreamChars& source, double& value) {
    if (!number_text::skipSpace(source)) return failure(source);
    source.startText();
    number_text::NumberDigits digits;
    if (!number_text::takeNumberText(source, digits)) return failure(source);
    if (!digits.exactValue(value) &&
        number_text::convertNumberText(source.textBegin(), source.textEnd(), value) !=
            number_text::ScanStatus::converted)
        return failure(source);
    return std::ios_base::goodbit;
}

// A read does nothing on a stream with any state set, end of file included.
// The sentry flushes the tied stream once for the whole read, as a read of
// each number would have done.
bool readyToRead(std::istream& in) {
    if (!in.good()) return false;
    const std::istream::sentry ready(in, true);
    return static_cast<bool>(ready);
}

// Sets what the reads found, and badbit when the characters that they
// looked at beyond their text could not all be returned to the stream.
void finishRead(std::istream& in, bool allGivenBack, std::ios_base::iostate state) {
    in.setstate(allGivenBack ? state : state | std::ios_base::badbit);
}

// A stream buffer may throw, as a file buffer does on a read error, and so
// may a number text too long for memory. The read then ends with badbit, as
// the stream's own operators end it, and the element it was at keeps its value.
void endWithBufferError(std::istream& in) {
    in.setstate(std::ios_base::badbit);
}

constexpr int fieldWidth = 14;

} // namespace

bool readInteger(std::istream& in, int& value) {
    if (!readyToRead(in)) return false;
    const platform::FloatingPointTrapsMasked quiet;
    try {
        // An integer is short: a small block leaves little to give back.
        StreamBlock block(*in.rdbuf(), 32);
        StreamChars source(block);
        const bool read = number_text::skipSpace(source) &&
                          number_text::takeInteger(source, value) == number_text::ScanStatus::converted;
        const std::ios_base::iostate state = read ? std::ios_base::goodbit : failure(source);
        finishRead(in, source.giveBack(), state);
        return state == std::ios_base::goodbit;
    } catch (...) {
        endWithBufferError(in);
        return false;
    }
}

void readElements(std::istream& in, double* const* table, int rows, int cols) {
    if (rows <= 0 || cols <= 0 || !readyToRead(in)) return;
    const platform::FloatingPointTrapsMasked quiet;
    try {
        StreamBlock block(*in.rdbuf(), std::numeric_limits<std::streamsize>::max());
        StreamChars source(block);
        // Once a read fails, every later one would do nothing.
        std::ios_base::iostate state = std::ios_base::goodbit;
        for (int i = 0; i < rows && state == std::ios_base::goodbit; ++i)
            for (int j = 0; j < cols && state == std::ios_base::goodbit; ++j)
                state = readNumber(source, table[i][j]);
        finishRead(in, source.giveBack(), state);
    } catch (...) {
        endWithBufferError(in);
    }
}

void writeRows(std::ostream& out, const double* const* table, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return;
    const platform::FloatingPointTrapsMasked quiet;
    // Only showpoint and the precision are taken from the stream; notation,
    // case, sign, adjustment and fill flags are not looked at.
    const int precision = number_text::effectivePrecision(out.precision());
    const bool showpoint = (out.flags() & std::ios_base::showpoint) != 0;
    const int longestField = std::max(fieldWidth, number_text::maxFormattedLength(precision));
    std::vector<char> line(static_cast<std::size_t>(cols) * static_cast<std::size_t>(longestField));
    for (int i = 0; i < rows; ++i) {
        if (const std::ostream::sentry ready(out); ready) {
            char* end = line.data();
            for (int j = 0; j < cols; ++j) {
                char text[number_text::maxFormattedLength(number_text::maxPrecision)];
                const int length = number_text::formatDouble(table[i][j], precision, showpoint, text);
                if (length < fieldWidth) end = std::fill_n(end, fieldWidth - length, ' ');
                end = std::copy_n(text, length, end);
            }
            const std::streamsize count = end - line.data();
            if (out.rdbuf()->sputn(line.data(), count) != count) out.setstate(std::ios_base::badbit);
        }
        out << std::endl;
    }
    out.width(0);
}

} // namespace number_io
