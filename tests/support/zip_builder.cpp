/*
 * Builds a ZIP archive in memory with libzip, then lets a test damage it. build_zip writes into a
 * growing buffer source and reads the finished bytes back from it. corrupt_crc and
 * set_declared_size edit such bytes in place through change_headers, which finds both headers of
 * an entry, so the local and central records keep telling the same story. Failures throw
 * std::runtime_error.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace launcher::test {
namespace {

zip_int32_t method_of(ZipEntry::Method method) {
  switch (method) {
    case ZipEntry::Method::Store: return ZIP_CM_STORE;
    case ZipEntry::Method::Deflate: return ZIP_CM_DEFLATE;
    case ZipEntry::Method::Bzip2: return ZIP_CM_BZIP2;
  }
  return ZIP_CM_DEFAULT;
}

// ZIP numbers are little-endian: bytes 05 01 give 0x0105, or 261. The casts keep bytes from 0x80
// up from being sign-extended.
std::uint16_t u16_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  // Closing the archive gives up its reference to the buffer; this second one keeps the bytes
  // readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip open");
  for (const auto& entry : entries) {
    // The content is not copied (the last argument is 0), so entries must stay alive and unchanged
    // until zip_close has read them.
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing.
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip add " + entry.name);
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, method_of(entry.method), 0) != 0)
      throw std::runtime_error("zip method " + entry.name);
    if (entry.encrypted && zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, "secret") != 0)
      throw std::runtime_error("zip encryption " + entry.name);
  }
  // The entries are compressed and written only here, so the buffer has no archive to read before
  // this.
  if (zip_close(archive) != 0) throw std::runtime_error("zip close");

  std::string out;
  zip_stat_t stat;
  if (zip_source_open(buffer) != 0 || zip_source_stat(buffer, &stat) != 0) throw std::runtime_error("zip read");
  out.resize(stat.size);
  if (zip_source_read(buffer, out.data(), out.size()) != static_cast<zip_int64_t>(out.size()))
    throw std::runtime_error("zip read");
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

namespace {

// Calls change with the offset of each header, local and central, that
// records the named entry, and that header's offset of the field wanted:
// CRC-32 at 14 (local) and 16 (central), the uncompressed size 8 after it.
// Local headers: signature, name length at 26, name at 30. Central headers:
// signature, name length at 28, name at 46.
template <typename Change>
void change_headers(std::string& zip, std::string_view name, std::size_t beyond_crc, Change change) {
  bool changed = false;
  for (auto [signature, crc_at, length_at, name_at] :
       {std::tuple{std::string_view("PK\x03\x04", 4), 14, 26, 30}, std::tuple{std::string_view("PK\x01\x02", 4), 16, 28, 46}}) {
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      if (at + name_at > zip.size()) break;
      const std::size_t length = u16_at(zip, at + length_at);
      // The signature's bytes may also turn up inside an entry's data; comparing the name passes
      // over such a hit as well as other entries.
      if (std::string_view(zip).substr(at + name_at, length) != name) continue;
      change(at + crc_at + beyond_crc);
      changed = true;
    }
  }
  // A misspelt name fails the test here rather than leaving the archive silently unchanged.
  if (!changed) throw std::runtime_error("no entry to change");
}

}  // namespace

void corrupt_crc(std::string& zip, std::string_view name) {
  // XOR with a nonzero value is sure to change the byte, whatever it was. Only the checksum's
  // lowest byte is touched.
  change_headers(zip, name, 0, [&](std::size_t at) { zip[at] = static_cast<char>(zip[at] ^ 0x5A); });
}

void set_declared_size(std::string& zip, std::string_view name, std::uint32_t size) {
  // Eight bytes past the CRC-32 is the uncompressed size, at 22 in a local header and 24 in a
  // central one. It is written lowest byte first: 1000 becomes E8 03 00 00. The content itself
  // stays as it was.
  change_headers(zip, name, 8, [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(size >> (8 * i) & 0xFF);
  });
}

}  // namespace launcher::test
