#include "launch/natives.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "launch/launch_state.h"
#include "launch/profile_files.h"
#include "platform/open_folder.h"
#include "platform/unpacked_files.h"
#include "platform/whole_file.h"
#include "platform/zip_archive.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

Result<void> extract_jar(const fs::path& folder, const NativeJar& jar, const std::atomic<bool>* cancel) {
  const int fd = ::open(jar.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", jar.path.string(), std::strerror(errno)));
  const auto archive = platform::ZipArchive::open_descriptor(fd);
  if (!archive) return fail(fmt::format("{}: Not a zip archive", jar.path.string()));
  // The whole archive is measured before anything is written: a jar whose
  // entries add up past the limit unpacks nothing at all.
  struct Planned {
    std::uint64_t index;
    fs::path target;
  };
  std::vector<Planned> planned;
  platform::UnpackedFiles unpacked(jar.path.string(), kNativesTotalLimit);
  // Unpacked beneath natives/ so that the version's own folder, too, is
  // reached without following a link whenever a file is written.
  const fs::path root = folder.parent_path();
  for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
    const auto entry = archive->entry(index);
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
    planned.push_back({index, std::move(*target)});
  }
  for (const auto& entry : planned) {
    // A jar of many files takes a while: a cancel stops it here, and what
    // was written so far is taken back.
    if (cancel) TRY(check_cancelled(*cancel));
    // The reader refuses an entry that holds other than it declares: the
    // declared sizes counted above bound what is written.
    const auto bytes = archive->read(entry.index, kNativeEntryLimit);
    // Data that ends early, runs on or fails its check: the system's text for a failed read.
    if (!bytes) return fail(std::generic_category().message(EIO));
    if (auto existing = platform::read_file_bytes(entry.target); existing && *existing == *bytes) continue;
    if (auto written = unpacked.write(root, entry.target, *bytes); !written)
      return fail(fmt::format("{}: {}", entry.target.string(), written.error()));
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
