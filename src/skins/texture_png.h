// The checks on an uploaded texture image and the arm-model rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::skins {

inline constexpr std::size_t kLargestTexture = 262144;  // 256 KiB

// The size first, then the PNG signature, then the image's structure: an
// IHDR of at most 1024 pixels a side, chunks whose lengths and CRCs hold,
// IEND last with nothing after it, and no zip end record anywhere, so that
// what reaches the backend's textures is an image and never also a jar.
Result<void> check_texture_png(std::string_view png);

// "slim" stays "slim"; anything else, other cases included, is "classic".
std::string skin_model(std::string_view model);

}  // namespace launcher::skins
