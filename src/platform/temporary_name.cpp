#include "platform/temporary_name.h"

#include <algorithm>

#include "platform/digest.h"
#include "platform/random.h"

namespace launcher::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryRandomBytes = 6;
// A file system holds names of up to 255 bytes.
constexpr std::size_t kMaxNameBytes = 255;

}  // namespace

std::string temporary_name(std::string_view name) {
  const std::size_t room = kMaxNameBytes - 1 - kTemporaryMark.size() - 2 * kTemporaryRandomBytes;
  std::size_t kept = std::min(name.size(), room);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xc0) == 0x80) --kept;
  return "." + std::string(name.substr(0, kept)) + std::string(kTemporaryMark) +
         hex_lower(random_bytes(kTemporaryRandomBytes));
}

bool is_temporary_name(std::string_view name) {
  const std::size_t digits = 2 * kTemporaryRandomBytes;
  if (name.size() < 1 + 1 + kTemporaryMark.size() + digits || name.front() != '.') return false;
  std::string_view tail = name.substr(name.size() - digits);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return false;
  return name.substr(name.size() - digits - kTemporaryMark.size(), kTemporaryMark.size()) == kTemporaryMark;
}

}  // namespace launcher::platform
