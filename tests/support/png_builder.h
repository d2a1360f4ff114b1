// Builds real PNG images in memory for tests: transparent RGBA pixels in a
// stored (uncompressed) deflate stream, with chunks the test adds or pads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::test {

// One chunk: length, type, data and the CRC over type and data.
std::string png_chunk(std::string_view type, std::string_view data);

// The 13 bytes of an IHDR for 8-bit RGBA pixels.
std::string png_header(std::uint32_t width, std::uint32_t height);

// Signature, IHDR, one IDAT, the extra chunks as given, IEND.
std::string build_png(std::uint32_t width = 8, std::uint32_t height = 8, std::string_view extra = {});

// build_png padded by a tEXt chunk to exactly size bytes; size must be at
// least kPaddedPngLeast.
inline constexpr std::size_t kPaddedPngLeast = 400;
std::string build_png_of_size(std::size_t size);

}  // namespace launcher::test
