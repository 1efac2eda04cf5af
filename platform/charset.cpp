/*
 * Re-encodes UTF-8 text through iconv, one 256-byte block at a time, and is all or nothing: if
 * opening or converting fails, the caller gets the input back, not a partial result. Each call
 * opens and closes its own descriptor, so no shift state passes from one string to the next.
 */
#include "charset.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

namespace platform {
namespace {

// iconv_open reports failure with this value, not with null.
const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t conversionFailed = static_cast<std::size_t>(-1);

class Converter {
  public:
    explicit Converter(const char* charset) : descriptor(iconv_open(charset, "UTF-8")) {}
    ~Converter() {
        if (isOpen()) iconv_close(descriptor);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return descriptor != noConverter; }

    // Converts the input, then asks iconv with a null input for whatever ends a
    // stateful charset's shift state.
    std::optional<std::string> convert(std::string_view utf8) {
        std::string converted;
        // iconv takes a non-const input pointer but never writes through it.
        char* input = const_cast<char*>(utf8.data());
        std::size_t inputLeft = utf8.size();
        char block[256];
        bool finished = false;
        while (!finished) {
            char* output = block;
            std::size_t outputLeft = sizeof block;
            // 300 ASCII bytes bound for a single-byte charset take three passes: 256 bytes with
            // E2BIG, the other 44, then the ending. Empty input goes straight to the ending.
            const bool ending = inputLeft == 0;
            const std::size_t result = ending ? iconv(descriptor, nullptr, nullptr, &output, &outputLeft)
                                              : iconv(descriptor, &input, &inputLeft, &output, &outputLeft);
            // Comes before the error test because on E2BIG the block holds converted bytes that
            // the next pass overwrites.
            converted.append(block, static_cast<std::size_t>(output - block));
            if (result == conversionFailed && errno != E2BIG) return std::nullopt;
            finished = ending && result != conversionFailed;
        }
        return converted;
    }

  private:
    iconv_t descriptor;
};

} // namespace

std::string convertFromUtf8(std::string_view utf8, const char* charset) {
    Converter converter(charset);
    if (!converter.isOpen()) return std::string(utf8);
    return converter.convert(utf8).value_or(std::string(utf8));
}

} // namespace platform
