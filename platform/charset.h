#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// utf8 converted to charset (an iconv name); nothing when charset is unknown,
/// utf8 is malformed or it holds a character that charset lacks.
std::optional<std::string> convertFromUtf8(std::string_view utf8, const char* charset);

} // namespace platform
