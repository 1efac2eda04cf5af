#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace platform {

class TextFileInputBuffer;
class TextFileOutputBuffer;

/// An input text file: every CR is dropped, and a Ctrl-Z byte ends the data;
/// a read error ends it too. Only a readable regular file opens; otherwise the
/// stream starts failed.
class TextFileReader : public std::istream {
  public:
    explicit TextFileReader(const std::string& name);
    ~TextFileReader() override;
    bool isOpen() const;
    /// Size of the file on disk in bytes, an upper bound on the data it holds.
    std::uintmax_t sizeOnDisk() const;

  private:
    std::unique_ptr<TextFileInputBuffer> buffer;
    std::uintmax_t size = 0;
};

/// An output text file, created or truncated: each new-line goes out as CR LF.
/// Output is buffered until a flush, a full buffer or close. A directory, a
/// file that may not be written or a FIFO without a reader does not open.
class TextFileWriter : public std::ostream {
  public:
    explicit TextFileWriter(const std::string& name);
    ~TextFileWriter() override;
    /// True from a successful open until close.
    bool isOpen() const;
    /// Flushes and closes; false when any write, the flush or the close failed,
    /// or the file was not open. Output after a failed write is dropped.
    bool close();

  private:
    std::unique_ptr<TextFileOutputBuffer> buffer;
};

/// utf8 converted to code page 866, the character set of the files written;
/// utf8 unchanged where code page 866 cannot hold it.
std::string toCodePage866(std::string_view utf8);

} // namespace platform
