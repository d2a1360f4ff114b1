// The instance's mods folder against the list: sync before the downloads,
// prune after them.
#include <set>

#include <fmt/format.h>

#include "launch/profile_mods.h"
#include "platform/digest.h"
#include "platform/file_beneath.h"
#include "platform/hidden_files.h"
#include "platform/open_folder.h"
#include "records/record_file.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_placed_list(const fs::path& file) {
  return records::read_record_file<std::vector<std::string>>(file).value_or(std::vector<std::string>{});
}

}  // namespace

Result<ModsPlan> sync_mods(const fs::path& instance_folder, const std::vector<ModFile>& mods) {
  const auto folder = instance_folder / "mods";
  // A mods folder the player linked elsewhere is theirs, shared with other
  // instances or programs: a jar there is replaced only when a launch of this
  // instance put it there.
  std::error_code linked_ec;
  const bool linked = fs::is_symlink(folder, linked_ec);
  std::set<std::string> ours;
  if (linked)
    for (auto& name : read_placed_list(instance_folder / ".launcher" / "mods.json")) ours.insert(std::move(name));
  ModsPlan plan;
  for (const auto& mod : mods) {
    plan.placed.push_back(mod.fileName);
    const auto target = folder / mod.fileName;
    if (platform::file_sha1_hex(target) == mod.sha1) continue;
    std::error_code ec;
    if (linked && !ours.contains(mod.fileName) && fs::exists(fs::symlink_status(target, ec)))
      return fail(fmt::format("The linked mods folder already has a {} that the launcher didn't put there. Move it "
                              "away and launch again.",
                              mod.fileName));
    if (!mod.local_source) {
      auto item = download::new_download_item(mod.url, target, mod.sha1, mod.size);
      // A mods folder the player linked elsewhere is still written into.
      item.beneath = folder;
      // The digest was just compared: a changed mod of the same length is
      // still a changed mod.
      item.stale = true;
      plan.downloads.push_back(std::move(item));
      continue;
    }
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
  // A .launcher that is a link is not followed, and is found before
  // anything is pruned: the record read through it would not be this
  // instance's, and the one written would land wherever it leads.
  if (auto opened = platform::OpenFolder::open_beneath(instance_folder, record_folder, true); !opened)
    return fail(std::move(opened).error());
  const std::set<std::string> keep(placed.begin(), placed.end());
  for (const auto& name : read_placed_list(record)) {
    // The record is a file on disk anyone could have edited: only a plain mod
    // file name, naming a regular file, is ever removed.
    if (keep.contains(name) || !is_mod_file_name(name)) continue;
    const auto path = instance_folder / "mods" / name;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
  }
  platform::set_hidden(record_folder);
  const auto reads_as_list = [](std::string_view bytes) {
    return records::parse<std::vector<std::string>>(bytes).has_value();
  };
  TRY(records::keep_if_broken(record, platform::kMaxWholeFileBytes, reads_as_list));
  return platform::write_file_beneath(instance_folder, record, records::to_pretty(placed));
}

}  // namespace launcher::launch
