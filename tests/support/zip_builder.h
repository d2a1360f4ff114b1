// Builds ZIP archives in memory for tests, with the compression method and
// encryption of each entry chosen by the test, and can spoil an entry's
// stored CRC-32 afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

struct ZipEntry {
  enum class Method { Store, Deflate, Bzip2 };
  std::string name;
  std::string content;
  Method method = Method::Deflate;
  bool encrypted = false;
};

std::string build_zip(const std::vector<ZipEntry>& entries);

// Changes the CRC-32 recorded for the named entry in its local header and in
// the central directory, so the content no longer matches it.
void corrupt_crc(std::string& zip, std::string_view name);

// Changes the uncompressed size recorded for the named entry, in its local
// header and in the central directory alike, leaving its data as it was.
void set_declared_size(std::string& zip, std::string_view name, std::uint32_t size);

}  // namespace launcher::test
