#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include "charset.h"

namespace platform {

namespace {

// Large blocks keep the system calls few when a file holds a big system.
constexpr std::size_t blockSize = 64 * 1024;
constexpr char endOfFileMark = 26; // Ctrl-Z

// Moves the bytes of [begin, end) together over the CRs among them and
// returns the new end.
char* dropCarriageReturns(char* begin, char* end) {
    char* kept = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
    if (kept == nullptr) return end;
    for (const char* next = kept + 1; next < end;) {
        const auto* carriageReturn =
            static_cast<const char*>(std::memchr(next, '\r', static_cast<std::size_t>(end - next)));
        const char* stop = carriageReturn != nullptr ? carriageReturn : end;
        std::memmove(kept, next, static_cast<std::size_t>(stop - next));
        kept += stop - next;
        next = stop + 1;
    }
    return kept;
}

// Copies [begin, end) to out with CR LF for every LF; returns the end of the copy.
char* expandNewLines(const char* begin, const char* end, char* out) {
    while (begin < end) {
        const auto* newLine =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        const char* stop = newLine != nullptr ? newLine : end;
        out = std::copy(begin, stop, out);
        if (newLine == nullptr) break;
        *out++ = '\r';
        *out++ = '\n';
        begin = newLine + 1;
    }
    return out;
}

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

class TextFileInputBuffer : public std::streambuf {
  public:
    explicit TextFileInputBuffer(int fd) : fd(fd), block(std::make_unique_for_overwrite<char[]>(blockSize)) {}
    ~TextFileInputBuffer() override { ::close(fd); }
    TextFileInputBuffer(const TextFileInputBuffer&) = delete;
    TextFileInputBuffer& operator=(const TextFileInputBuffer&) = delete;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        while (!dataEnded) {
            char* const begin = block.get();
            char* const end = fillBlock();
            if (begin < end) {
                setg(begin, begin, end);
                return traits_type::to_int_type(*begin);
            }
        }
        return traits_type::eof();
    }

  private:
    // Reads the next block and returns the end of its data; a block may hold
    // no data when it was all CRs.
    char* fillBlock() {
        ssize_t count;
        do count = read(fd, block.get(), blockSize);
        while (count < 0 && errno == EINTR);
        if (count <= 0) {
            dataEnded = true;
            return block.get();
        }
        char* end = block.get() + count;
        if (auto* mark = static_cast<char*>(
                std::memchr(block.get(), endOfFileMark, static_cast<std::size_t>(count)))) {
            end = mark;
            dataEnded = true;
        }
        return dropCarriageReturns(block.get(), end);
    }

    int fd;
    std::unique_ptr<char[]> block;
    bool dataEnded = false;
};

class TextFileOutputBuffer : public std::streambuf {
  public:
    explicit TextFileOutputBuffer(int fd)
        : fd(fd), block(std::make_unique_for_overwrite<char[]>(blockSize)), expanded(2 * blockSize) {
        setp(block.get(), block.get() + blockSize);
    }
    ~TextFileOutputBuffer() override { close(); }
    TextFileOutputBuffer(const TextFileOutputBuffer&) = delete;
    TextFileOutputBuffer& operator=(const TextFileOutputBuffer&) = delete;

    bool isOpen() const { return fd >= 0; }

    bool close() {
        if (!isOpen()) return false;
        writeOut();
        if (::close(fd) != 0) failed = true;
        fd = -1;
        setp(nullptr, nullptr);
        return !failed;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!writeOut()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    // Text that does not fit in the room left goes out at once after what is
    // buffered, in the same write: a long line takes one write, not one for
    // each buffer-full.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count <= epptr() - pptr()) {
            std::memcpy(pptr(), text, static_cast<std::size_t>(count));
            pbump(static_cast<int>(count));
            return count;
        }
        return writeOut(text, text + count) ? count : 0;
    }

    int sync() override { return writeOut() ? 0 : -1; }

  private:
    // Empties the buffer, followed by [more, moreEnd), into the file in one
    // write; once a write has failed, later output is dropped.
    bool writeOut(const char* more = nullptr, const char* moreEnd = nullptr) {
        if (!isOpen()) return false;
        const auto most =
            2 * (static_cast<std::size_t>(pptr() - pbase()) + static_cast<std::size_t>(moreEnd - more));
        if (expanded.size() < most) expanded.resize(most);
        char* end = expandNewLines(pbase(), pptr(), expanded.data());
        end = expandNewLines(more, moreEnd, end);
        setp(block.get(), block.get() + blockSize);
        if (!failed) failed = !writeAll(fd, expanded.data(), static_cast<std::size_t>(end - expanded.data()));
        return !failed;
    }

    int fd;
    std::unique_ptr<char[]> block;
    std::vector<char> expanded;
    bool failed = false;
};

// O_NONBLOCK keeps the open from waiting on a FIFO; it has no effect on a
// regular file, the only kind that is read.
TextFileReader::TextFileReader(const std::string& name) : std::istream(nullptr) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    buffer = std::make_unique<TextFileInputBuffer>(fd);
    size = static_cast<std::uintmax_t>(status.st_size);
    rdbuf(buffer.get());
}

TextFileReader::~TextFileReader() = default;

bool TextFileReader::isOpen() const {
    return buffer != nullptr;
}

std::uintmax_t TextFileReader::sizeOnDisk() const {
    return size;
}

// O_NONBLOCK turns waiting for the reader of a FIFO into a failed open; the
// writes that follow must wait, so it is cleared at once.
TextFileWriter::TextFileWriter(const std::string& name) : std::ostream(nullptr) {
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    buffer = std::make_unique<TextFileOutputBuffer>(fd);
    rdbuf(buffer.get());
}

TextFileWriter::~TextFileWriter() = default;

bool TextFileWriter::isOpen() const {
    return buffer != nullptr && buffer->isOpen();
}

bool TextFileWriter::close() {
    return buffer != nullptr && buffer->close();
}

std::string toCodePage866(std::string_view utf8) {
    return convertFromUtf8(utf8, "CP866");
}

} // namespace platform
