/*
 * Assembles a PNG in memory: build_png puts the signature first and has png_chunk frame each part
 * with its length and CRC, while stored_zlib wraps the zero-filled rows. build_png_of_size
 * measures the plain image and fills the difference with a text chunk.
 */
#include "support/png_builder.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

namespace launcher::test {
namespace {

std::string big_endian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
  return bytes;
}

// A zlib stream of stored blocks: the pixels stay readable bytes, and any
// decoder inflates them.
std::string stored_zlib(std::string_view raw) {
  // The two bytes are the zlib header; a and b are the Adler-32 sums, which close the stream as b
  // then a.
  std::string out = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t at = 0;
  // A stored block's length has 16 bits, so longer input is split. Testing at the end still gives
  // empty input its one final block.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xff);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xff);
    out += static_cast<char>((~n >> 8) & 0xff);
    out.append(raw.substr(at, n));
    at += n;
  } while (at < raw.size());
  return out + big_endian((b << 16) | a);
}

}  // namespace

std::string png_chunk(std::string_view type, std::string_view data) {
  boost::crc_32_type crc;
  crc.process_bytes(type.data(), type.size());
  crc.process_bytes(data.data(), data.size());
  return big_endian(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) +
         big_endian(crc.checksum());
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
  // Depth 8, colour type 6 (RGBA), then three zeros; the explicit length keeps those NULs.
  return big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
}

std::string build_png(std::uint32_t width, std::uint32_t height, std::string_view extra) {
  // Each row: filter type 0, then four bytes a pixel.
  const std::string raw(static_cast<std::size_t>(height) * (1 + std::size_t{4} * width), '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", png_header(width, height)) +
         png_chunk("IDAT", stored_zlib(raw)) + std::string(extra) + png_chunk("IEND", "");
}

std::string build_png_of_size(std::size_t size) {
  const std::size_t plain = build_png().size();
  const std::string keyword("Comment\0", 8);
  EXPECT_GE(size, kPaddedPngLeast);
  if (size < plain + 12 + keyword.size()) return build_png();
  // The 12 bytes are the added chunk's length, type and CRC. The plain image has 332 bytes, so
  // size 400 leaves 48 spaces.
  return build_png(8, 8, png_chunk("tEXt", keyword + std::string(size - plain - 12 - keyword.size(), ' ')));
}

}  // namespace launcher::test
