// The instance's mods folder against the list: sync before the downloads,
// prune after them.
#include <set>

#include <fmt/format.h>

#include "launch/profile_mods.h"
#include "platform/digest.h"
#include "platform/hidden_files.h"
#include "records/record_file.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

void remove_unkept(const fs::path& instance_folder, const std::set<std::string>& keep,
                   const std::vector<std::string>& recorded) {
  for (const auto& name : recorded) {
    // The record is a file on disk anyone could have edited: only a plain mod
    // file name, naming a regular file, is ever removed.
    if (keep.contains(name) || !is_mod_file_name(name)) continue;
    const auto path = instance_folder / "mods" / name;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
  }
}

}  // namespace

Result<ModsPlan> sync_mods(const fs::path& instance_folder, const std::vector<ModFile>& mods) {
  const auto folder = instance_folder / "mods";
  ModsPlan plan;
  for (const auto& mod : mods) {
    plan.placed.push_back(mod.fileName);
    const auto target = folder / mod.fileName;
    if (platform::file_sha1_hex(target) == mod.sha1) continue;
    if (!mod.local_source) {
      auto item = download::new_download_item(mod.url, target, mod.sha1, mod.size);
      // The digest was just compared: a changed mod of the same length is
      // still a changed mod.
      item.stale = true;
      plan.downloads.push_back(std::move(item));
      continue;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    fs::copy_file(*mod.local_source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(fmt::format("Couldn't copy {}: {}", mod.fileName, ec.message()));
  }
  return plan;
}

Result<void> prune_placed_mods(const fs::path& instance_folder, const std::vector<std::string>& placed) {
  const auto record_folder = instance_folder / ".launcher";
  const auto record = record_folder / "mods.json";
  const std::set<std::string> keep(placed.begin(), placed.end());
  std::error_code ec;
  fs::create_directories(record_folder, ec);
  if (ec) return fail(ec.message());
  platform::set_hidden(record_folder);
  // Read, pruned and rewritten as one step: another instance launching the
  // same profile then reads a record that names what this one placed, so no
  // mod is left behind that no record names.
  auto updated = TRY(records::update_record_file<std::vector<std::string>>(
      record, [&](std::vector<std::string>& recorded) -> Result<bool> {
        remove_unkept(instance_folder, keep, recorded);
        recorded = placed;
        return true;
      }));
  (void)updated;
  return {};
}

}  // namespace launcher::launch
