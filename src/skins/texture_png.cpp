#include "skins/texture_png.h"

#include <algorithm>
#include <cstdint>

#include <boost/crc.hpp>

namespace launcher::skins {
namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
// Length, type and CRC around each chunk's data.
constexpr std::size_t kChunkFrame = 12;
constexpr std::uint32_t kLongestChunk = 0x7fffffff;
// Skins and capes are a few dozen pixels a side; high-resolution ones a few
// hundred.
constexpr std::uint32_t kLargestSide = 1024;
// Every zip reader finds an archive by its end record; an image that holds
// one in any chunk would be a jar to them.
constexpr std::string_view kZipEndRecord{"PK\x05\x06", 4};

std::uint32_t big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A critical chunk (first letter upper case) that is none of the four a
// decoder must know makes the image unreadable.
bool is_known_if_critical(std::string_view type) {
  if (type[0] >= 'a') return true;
  return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND";
}

bool is_header(std::string_view data) {
  if (data.size() != 13) return false;
  const std::uint32_t width = big_endian(data.substr(0, 4));
  const std::uint32_t height = big_endian(data.substr(4, 4));
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return false;
  const int depth = static_cast<unsigned char>(data[8]);
  const int colour = static_cast<unsigned char>(data[9]);
  const bool depth_fits = [&] {
    switch (colour) {
      case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
      case 2:
      case 4:
      case 6: return depth == 8 || depth == 16;
      default: return false;
    }
  }();
  return depth_fits && data[10] == 0 && data[11] == 0 && (data[12] == 0 || data[12] == 1);
}

// Signature, IHDR first, chunks whose lengths and CRCs hold, at least one
// IDAT, and IEND as the very last bytes.
bool is_whole_png(std::string_view png) {
  std::size_t at = kSignature.size();
  bool first = true;
  bool has_data = false;
  for (;;) {
    if (png.size() - at < kChunkFrame) return false;
    const std::uint32_t length = big_endian(png.substr(at, 4));
    if (length > kLongestChunk || length > png.size() - at - kChunkFrame) return false;
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, length);
    boost::crc_32_type crc;
    crc.process_bytes(type.data(), type.size());
    crc.process_bytes(data.data(), data.size());
    if (crc.checksum() != big_endian(png.substr(at + 8 + length, 4))) return false;
    if (!std::ranges::all_of(type, is_letter) || !is_known_if_critical(type)) return false;
    at += kChunkFrame + length;
    if (first != (type == "IHDR")) return false;
    if (first && !is_header(data)) return false;
    first = false;
    has_data = has_data || type == "IDAT";
    if (type == "IEND") return length == 0 && has_data && at == png.size();
  }
}

}  // namespace

Result<void> check_texture_png(std::string_view png) {
  if (png.size() > kLargestTexture) return fail("That image is too big (256 KB at most)");
  if (!png.starts_with(kSignature)) return fail("Skins and capes are PNG images");
  if (!is_whole_png(png) || png.find(kZipEndRecord) != std::string_view::npos)
    return fail("That image is damaged or holds more than a picture");
  return {};
}

std::string skin_model(std::string_view model) { return model == "slim" ? "slim" : "classic"; }

}  // namespace launcher::skins
