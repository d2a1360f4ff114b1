#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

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
// A name is another's only by chance (2^-48 a draw) or because someone made
// it on purpose, and a name drawn afresh can't be made ahead: a few draws
// settle it.
constexpr int kTemporaryDraws = 16;

}  // namespace

std::string temporary_name(std::string_view name) {
  std::size_t kept = std::min(name.size(), kRoomForName);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xc0) == 0x80) --kept;
  // Drawn from the kernel name by name, never counted on from one seen:
  // another user who reads one name (the game's argument file's folder is
  // on its command line) and makes the names that would come next in a
  // folder everyone writes to must not stop every later write there.
  std::array<std::uint8_t, kTemporaryRandomBytes> digits{};
  fill_random(digits);
  std::string out;
  out.reserve(1 + kept + kTemporaryMark.size() + 2 * kTemporaryRandomBytes);
  out += '.';
  out += name.substr(0, kept);
  out += kTemporaryMark;
  out += hex_lower(digits);
  return out;
}

bool is_temporary_name(std::string_view name) {
  const std::size_t digits = 2 * kTemporaryRandomBytes;
  if (name.size() < 1 + 1 + kTemporaryMark.size() + digits || name.front() != '.') return false;
  std::string_view tail = name.substr(name.size() - digits);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return false;
  return name.substr(name.size() - digits - kTemporaryMark.size(), kTemporaryMark.size()) == kTemporaryMark;
}

namespace {

// The name whose temporary `name` is, as temporary_name cut it.
std::optional<std::string_view> kept_name(std::string_view name) {
  if (!is_temporary_name(name)) return std::nullopt;
  // The mark and the digits follow the name.
  return name.substr(1, name.size() - 1 - kTemporaryMark.size() - 2 * kTemporaryRandomBytes);
}

// A long name was cut to fit, at a character's start: up to three bytes short.
bool cut_from(std::string_view kept, std::string_view of) {
  return of.size() > kRoomForName && kept.size() + 3 >= kRoomForName && of.starts_with(kept);
}

// Whether an entry is a temporary of one of the names a sweep was given:
// looked up at once, as a run's folder may be given thousands.
class TemporariesOf {
 public:
  explicit TemporariesOf(std::span<const std::string> names) {
    exact_.reserve(names.size());
    for (const auto& name : names) {
      exact_.insert(name);
      if (name.size() > kRoomForName) long_.push_back(name);
    }
  }
  bool operator()(std::string_view entry) const {
    const auto kept = kept_name(entry);
    if (!kept) return false;
    if (exact_.contains(*kept)) return true;
    return std::any_of(long_.begin(), long_.end(), [&](std::string_view of) { return cut_from(*kept, of); });
  }

 private:
  std::unordered_set<std::string_view> exact_;
  std::vector<std::string_view> long_;
};

}  // namespace

bool is_temporary_name_of(std::string_view name, std::string_view of) {
  const auto kept = kept_name(name);
  return kept && (*kept == of || cut_from(*kept, of));
}

Result<TemporaryFile> create_temporary_file(const OpenFolder& folder, std::string_view name, int mode) {
  for (int draw = 1;; ++draw) {
    std::string drawn = temporary_name(name);
    auto made = folder.create_new_file(drawn, mode);
    if (made) return TemporaryFile{std::move(*made), std::move(drawn)};
    if (made.error().code() != std::errc::file_exists || draw == kTemporaryDraws) return fail(std::move(made).error());
  }
}

Result<std::filesystem::path> create_temporary_folder(const std::filesystem::path& base, std::string_view name,
                                                      int mode) {
  for (int draw = 1;; ++draw) {
    auto path = base / temporary_name(name);
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return path;
    const std::error_code error(errno, std::generic_category());
    if (error != std::errc::file_exists || draw == kTemporaryDraws)
      return fail(Error(fmt::format("Couldn't create the folder {}: {}", path.string(), error.message()), error));
  }
}

namespace {

// Whether an entry of this owner, last changed then, may be a leftover: a
// temporary made this very moment may not carry its writer's lock yet.
bool old_and_ours(unsigned owner, std::int64_t modified, const AbandonedTemporaries& which, std::time_t now) {
  return owner == ::getuid() && now - modified >= which.min_age.count();
}

// Each is removed while locked, so no writer can take it up meanwhile.
bool remove_if_abandoned(const OpenFolder& folder, const std::string& entry, const AbandonedTemporaries& which,
                         std::time_t now) {
  if (auto fd = folder.open_file(entry)) {
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0 || !old_and_ours(st.st_uid, st.st_mtime, which, now)) return false;
    const auto unused = FileLock::try_lock_open(fd->get());
    if (!unused) return false;  // its writer still has it
    folder.remove(entry);
    return true;
  }
  auto inner = folder.child_folder(entry, false);
  if (!inner) return false;  // a link, or nothing there any more
  const auto status = inner->status();
  if (!status || !old_and_ours(status->owner, status->modified, which, now)) return false;
  const auto unused = inner->try_lock();
  if (!unused) return false;  // still in use
  return folder.remove_tree(entry).has_value();
}

}  // namespace

std::size_t remove_abandoned_temporaries(const OpenFolder& folder, const AbandonedTemporaries& which) {
  if (which.names.empty()) return 0;
  // Made at the first entry with a temporary's shape: most folders swept
  // hold none, and a run's folder may be given thousands of names.
  std::optional<TemporariesOf> ours;
  const auto found = folder.entry_names([&](std::string_view entry) {
    if (!is_temporary_name(entry)) return false;
    if (!ours) ours.emplace(which.names);
    return (*ours)(entry);
  });
  const auto now = ::time(nullptr);
  std::size_t removed = 0;
  for (const auto& entry : found) removed += remove_if_abandoned(folder, entry, which, now);
  return removed;
}

}  // namespace launcher::platform
