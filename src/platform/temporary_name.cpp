#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/digest.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"
#include "platform/random.h"

namespace launcher::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryRandomBytes = 6;
// A file system holds names of up to 255 bytes.
constexpr std::size_t kMaxNameBytes = 255;
// What is left of those for the file's own name, after the leading dot,
// the mark and the digits.
constexpr std::size_t kRoomForName = kMaxNameBytes - 1 - kTemporaryMark.size() - 2 * kTemporaryRandomBytes;
// Forty-eight random bits clash so seldom that a few draws settle it.
constexpr int kTemporaryDraws = 16;

}  // namespace

std::string temporary_name(std::string_view name) {
  std::size_t kept = std::min(name.size(), kRoomForName);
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

bool is_temporary_name_of(std::string_view name, std::string_view of) {
  if (!is_temporary_name(name)) return false;
  // The mark and the digits follow the name, cut as temporary_name cuts it.
  const std::string_view kept = name.substr(1, name.size() - 1 - kTemporaryMark.size() - 2 * kTemporaryRandomBytes);
  if (kept == of) return true;
  // A long name was cut to fit, at a character's start: up to three bytes short.
  return of.size() > kRoomForName && kept.size() + 3 >= kRoomForName && of.starts_with(kept);
}

TemporaryFile create_temporary_file(const std::filesystem::path& target, int mode) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  TemporaryFile made;
  for (int draw = 0; draw < kTemporaryDraws; ++draw) {
    made.path = folder / temporary_name(target.filename().string());
    made.fd = UniqueFd(::open(made.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (made.fd || errno != EEXIST) return made;
  }
  return made;
}

std::filesystem::path create_temporary_folder(const std::filesystem::path& base, std::string_view name, int mode) {
  for (int draw = 0; draw < kTemporaryDraws; ++draw) {
    auto path = base / temporary_name(name);
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return path;
    if (errno != EEXIST) break;
  }
  return {};
}

namespace {

void remove_abandoned(const OpenFolder& folder, const std::function<bool(std::string_view)>& wanted,
                      std::chrono::seconds min_age) {
  const auto found = folder.entry_names(wanted);
  const auto now = ::time(nullptr);
  for (const auto& entry : found) {
    auto fd = folder.open_file(entry);
    if (!fd) continue;
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0 || st.st_uid != ::getuid()) continue;
    if (now - st.st_mtime < min_age.count()) continue;
    // Removed while locked, so no writer can take it up meanwhile.
    const auto unused = FileLock::try_lock_open(fd->get());
    if (!unused) continue;  // its writer still has it
    folder.remove(entry);
  }
}

}  // namespace

void remove_abandoned_temporaries(const OpenFolder& folder, std::string_view name, std::chrono::seconds min_age,
                                  const std::function<bool(std::string_view)>& earlier) {
  remove_abandoned(
      folder, [&](std::string_view entry) { return is_temporary_name_of(entry, name) || (earlier && earlier(entry)); },
      min_age);
}

void remove_abandoned_temporaries(const OpenFolder& folder, std::chrono::seconds min_age) {
  remove_abandoned(folder, is_temporary_name, min_age);
}

}  // namespace launcher::platform
