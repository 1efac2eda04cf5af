#pragma once

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

// A stream buffer over a text that hands it out `chunk` characters at a
// time, or without any get area when chunk is 0, as a filtering buffer may.
// Characters before the current chunk cannot be put back.
class ChunkedBuffer : public std::streambuf {
  public:
    ChunkedBuffer(std::string text, std::size_t chunk) : text(std::move(text)), chunk(chunk) {}
    std::string unread() const { return std::string(gptr(), egptr()) + text.substr(served); }

  protected:
    int_type underflow() override {
        if (served == text.size()) return traits_type::eof();
        if (chunk == 0) return traits_type::to_int_type(text[served]);
        const std::size_t count = std::min(chunk, text.size() - served);
        setg(text.data() + served, text.data() + served, text.data() + served + count);
        served += count;
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override {
        if (chunk != 0) return std::streambuf::uflow();
        if (served == text.size()) return traits_type::eof();
        return traits_type::to_int_type(text[served++]);
    }

  private:
    std::string text;
    std::size_t chunk;
    std::size_t served = 0;
};
