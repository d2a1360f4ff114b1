// Trimming by the Unicode White_Space property on UTF-8 text, for names and
// values typed by people or sent by peers (a no-break space counts as blank).
// Bytes that are not valid UTF-8 are never blank and stop the trim.
#pragma once

#include <string_view>

namespace launcher {

std::string_view trim_unicode_space(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);

}  // namespace launcher
