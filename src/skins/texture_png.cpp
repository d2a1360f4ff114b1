#include "skins/texture_png.h"

#include "platform/base64.h"

namespace launcher::skins {

Result<void> check_texture_png(std::string_view png) {
  static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
  if (png.size() > kLargestTexture) return fail("That image is too big (256 KB at most)");
  if (!png.starts_with(kSignature)) return fail("Skins and capes are PNG images");
  return {};
}

std::string skin_model(std::string_view model) { return model == "slim" ? "slim" : "classic"; }

std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + platform::base64_encode(bytes); }

}  // namespace launcher::skins
