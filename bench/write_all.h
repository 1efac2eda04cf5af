#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace bench {

/// Writes all of bytes to fd, in as many writes as it takes; false when one fails.
inline bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace bench
