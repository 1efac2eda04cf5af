#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

/// An input text file: every CR is dropped, and a Ctrl-Z byte ends the data.
/// Only a readable regular file opens.
class TextFileReader : public std::istream {
public:
    explicit TextFileReader(const std::string& name);
    ~TextFileReader() override;
    bool isOpen() const;
    /// Size of the file on disk in bytes, an upper bound on the data it holds.
    std::uintmax_t sizeOnDisk() const;

private:
    std::unique_ptr<std::streambuf> buffer;
    std::uintmax_t size = 0;
};

/// An output text file, created or truncated: each new-line goes out as CR LF.
class TextFileWriter : public std::ostream {
public:
    explicit TextFileWriter(const std::string& name);
    ~TextFileWriter() override;
    bool isOpen() const;
    /// Flushes and closes; false when any write, the flush or the close failed.
    bool close();

private:
    std::unique_ptr<std::streambuf> buffer;
};

/// utf8 converted to code page 866, the character set of the files written.
std::string toCodePage866(std::string_view utf8);

} // namespace platform
