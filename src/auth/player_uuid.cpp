/*
 * Handles UUIDs as plain text; the offline one is an MD5 digest in hex with two digits overwritten
 * before the hyphens go in.
 */
#include "auth/player_uuid.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/digest.h"

namespace launcher::auth {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Takes only 0-9 and lowercase a-f: 'c' gives 2 + 10 = 12.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::string offline_uuid(std::string_view name) {
  std::string hex = platform::md5_hex("OfflinePlayer:" + std::string(name));
  // Byte 6's high nibble is the version (3); byte 8's top bits the RFC 4122 variant (10).
  hex[12] = '3';
  // Byte 8 starts at hex digit 16. The digit's low two bits stay and 0x8 is set: 'f' (15) gives 3
  // | 8 = 11, 'b'.
  hex[16] = kHexDigits[(hex_value(hex[16]) & 0x3) | 0x8];
  return dashed_uuid(hex);
}

std::string dashed_uuid(std::string_view id) {
  bool ascii = std::ranges::all_of(id, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (id.size() != 32 || !ascii) return std::string(id);
  return fmt::format("{}-{}-{}-{}-{}", id.substr(0, 8), id.substr(8, 4), id.substr(12, 4), id.substr(16, 4),
                     id.substr(20));
}

std::string undashed_uuid(std::string_view uuid) {
  std::string bare;
  std::ranges::copy_if(uuid, std::back_inserter(bare), [](char c) { return c != '-'; });
  return bare;
}

}  // namespace launcher::auth
