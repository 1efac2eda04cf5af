#pragma once

#include <string>
#include <string_view>

namespace platform {

/// utf8 converted to charset (an iconv name); utf8 unchanged when charset is
/// unknown, utf8 is malformed or it holds a character that charset lacks.
std::string convertFromUtf8(std::string_view utf8, const char* charset);

} // namespace platform
