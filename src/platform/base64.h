// Standard Base64 with padding (RFC 4648, section 4), and the PNG data URL
// in which every image reaches the pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

std::string base64_encode(std::string_view bytes);

// Nothing unless the text is canonical padded Base64: only the standard
// alphabet, a length that is a multiple of four, "=" only as padding at the
// end, and zero bits where the padding cuts the last group.
std::optional<std::string> base64_decode(std::string_view text);

// "data:image/png;base64,..." with standard padded Base64.
std::string png_data_url(std::string_view bytes);

}  // namespace launcher::platform
