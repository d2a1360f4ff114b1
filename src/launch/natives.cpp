#include "launch/natives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "launch/launch_state.h"
#include "launch/profile_files.h"
#include "platform/descriptor_writes.h"
#include "platform/open_folder.h"
#include "platform/unique_fd.h"
#include "platform/unpacked_files.h"
#include "platform/zip_archive.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

// Whether the file at path holds exactly the entry's bytes, compared piece
// by piece as the entry inflates, so neither has to fit in memory. A link
// there is no match: the unpack replaces it.
bool holds_entry(const fs::path& path, const platform::ZipArchive& archive, std::uint64_t index) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto declared = archive.entry(index);
  if (!declared || static_cast<std::uint64_t>(info.st_size) != declared->declared_size) return false;
  std::string held;
  const bool same = archive.read_in_pieces(index, kNativeEntryLimit, [&](std::string_view piece) {
    held.resize(piece.size());
    std::size_t got = 0;
    while (got < piece.size()) {
      const ssize_t n = ::read(fd.get(), held.data() + got, piece.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return std::string_view(held) == piece;
  });
  char more = 0;
  return same && ::read(fd.get(), &more, 1) == 0;
}

// A file of the jar to unpack, once the whole jar has been measured.
struct PlannedEntry {
  std::uint64_t index;
  fs::path target;
  std::string name;  // in the jar
};

// The jar's files to unpack into folder, each counted in unpacked; fails,
// before anything is written, for an entry or a whole past its limit.
Result<std::vector<PlannedEntry>> plan_entries(const platform::ZipArchive& archive, const NativeJar& jar,
                                               const fs::path& folder, platform::UnpackedFiles& unpacked) {
  std::vector<PlannedEntry> planned;
  const fs::path root = folder.parent_path();
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    const auto entry = archive.entry(index);
    if (!entry) continue;
    const std::string_view name = entry->name;
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    bool excluded = false;
    for (const auto& prefix : jar.exclude) excluded |= name.starts_with(prefix);
    if (excluded) continue;
    auto target = safe_join(folder, name);
    if (!target || !entry->regular_file) continue;
    if (entry->declared_size > kNativeEntryLimit)
      return fail(fmt::format("{}: {} is larger than {} MiB", jar.path.string(), bounded_text(name),
                              kNativeEntryLimit >> 20));
    TRY(unpacked.count(root, *target, entry->declared_size));
    planned.push_back({index, std::move(*target), std::string(name)});
  }
  return planned;
}

// Writes one planned file, streamed into it as it inflates. The reader ends
// an entry that holds other than it declares before passing its declared
// size, so the sizes counted when it was planned bound what is written.
Result<void> unpack_entry(const platform::ZipArchive& archive, const NativeJar& jar, const PlannedEntry& entry,
                          const fs::path& root, platform::UnpackedFiles& unpacked) {
  std::optional<std::string> write_failed;
  bool unreadable = false;
  const auto fill = [&](int out) -> Result<void> {
    const bool read = archive.read_in_pieces(entry.index, kNativeEntryLimit, [&](std::string_view piece) {
      if (platform::write_all(out, piece)) return true;
      write_failed = platform::write_failure(entry.target, errno);
      return false;
    });
    if (write_failed) return fail(*write_failed);
    // Data that ends early, runs on or fails its check: the system's text
    // for a failed read, after the jar and the entry it is in.
    unreadable = !read;
    if (unreadable)
      return fail(fmt::format("{}: {} is damaged: {}", jar.path.string(),
                              bounded_text(entry.name), std::generic_category().message(EIO)));
    return {};
  };
  if (auto written = unpacked.write(root, entry.target, fill); !written) {
    if (unreadable) return fail(std::move(written).error());
    return fail(fmt::format("{}: {}", entry.target.string(), written.error()));
  }
  return {};
}

// Unpacks the jar's files into folder, leaving those that already hold the
// entry's bytes; on a failure or a cancel, what it wrote is taken back.
Result<void> extract_jar(const fs::path& folder, const NativeJar& jar, const std::atomic<bool>* cancel) {
  const int fd = ::open(jar.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", jar.path.string(), std::strerror(errno)));
  const auto archive = platform::ZipArchive::open_descriptor(fd);
  if (!archive) return fail(fmt::format("{}: Not a zip archive", jar.path.string()));
  // Unpacked beneath natives/ so that the version's own folder, too, is
  // reached without following a link whenever a file is written; that
  // folder is not the jar's, so its names are counted below it. A file is
  // not flushed on its own: natives are compared with the jar at every
  // launch, so one a crash tore is simply unpacked again. Nor are they
  // flushed together at the end: a flush of the file system there waits for
  // everything a first launch just downloaded, which cost a cold launch
  // more than the unpacking itself.
  platform::UnpackedFiles unpacked(jar.path.string(), kNativesTotalLimit,
                                   {.outer_levels = 1, .sync_each_file = false});
  // The whole archive is measured before anything is written: a jar whose
  // entries add up past the limit unpacks nothing at all.
  auto planning = plan_entries(*archive, jar, folder, unpacked);
  const auto planned = TRY(std::move(planning));
  const fs::path root = folder.parent_path();
  for (const auto& entry : planned) {
    // A jar of many files takes a while: a cancel stops it here, and what
    // was written so far is taken back.
    if (cancel) TRY(check_cancelled(*cancel));
    if (holds_entry(entry.target, *archive, entry.index)) continue;
    TRY(unpack_entry(*archive, jar, entry, root, unpacked));
  }
  unpacked.keep();
  return {};
}

// natives/ is followed like any folder of the game folder (the player may
// have moved it behind a link); the version's folder below it, named by a
// version document, is made and reached without following one.
Result<platform::OpenFolder> open_natives_folder(const fs::path& natives_folder) {
  return platform::OpenFolder::open_beneath(natives_folder.parent_path(), natives_folder, true);
}

}  // namespace

fs::path natives_dir(const fs::path& game_folder, const std::string& version_id) {
  return game_folder / "natives" / version_id;
}

Result<void> prepare_game_folders(const fs::path& instance_folder, const fs::path& natives_folder) {
  // Again here, as the game is about to start in it.
  TRY(make_instance_folder(instance_folder));
  auto natives = TRY(open_natives_folder(natives_folder));
  for (const char* name : {"java", "jna", "lwjgl", "netty"}) TRY(natives.child_folder(name, true));
  return {};
}

Result<void> extract_natives(const fs::path& natives_folder, const std::vector<NativeJar>& jars,
                             const std::atomic<bool>* cancel) {
  TRY(open_natives_folder(natives_folder));
  for (const auto& jar : jars) TRY(extract_jar(natives_folder, jar, cancel));
  return {};
}

}  // namespace launcher::launch
