#pragma once

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>

// What a failing device throws.
struct DeviceError {};

// Takes its first `room` characters, then throws at the next one it is given,
// as a buffer over a device that fails; with flushThrows, a flush throws too.
class ThrowingBuffer : public std::streambuf {
  public:
    explicit ThrowingBuffer(std::size_t room, bool flushThrows = false)
        : room(room), flushThrows(flushThrows) {}
    std::string text;

  protected:
    int sync() override {
        if (flushThrows) throw DeviceError();
        return 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (text.size() == room) throw DeviceError();
        text += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t taken = std::min(static_cast<std::size_t>(n), room - text.size());
        text.append(s, taken);
        if (taken < static_cast<std::size_t>(n)) throw DeviceError();
        return n;
    }

  private:
    std::size_t room;
    bool flushThrows;
};
