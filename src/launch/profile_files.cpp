/*
 * Turns a profile id into its instance folder and measures, makes, opens or trashes that folder.
 * The plain functions do the disk work synchronously, and the coroutines at the end pass them to
 * runtime::run_blocking and await the result. In each coroutine the id goes through
 * profile_instance_folder before any path is built from it. Deleting keeps a strict order: claim
 * the game folder, trash the files, then drop the installed record.
 */
#include "launch/profile_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf8.h"
#include "desktop/open_in_explorer.h"
#include "folders/data_folder.h"
#include "folders/game_folder_record.h"
#include "launch/installed_profiles.h"
#include "folder_use/game_folder_use.h"
#include "packs/pack_profile.h"
#include "platform/folder_sizes.h"
#include "platform/open_folder.h"
#include "platform/trash.h"
#include "settings/profile_id.h"

namespace launcher::launch {

namespace fs = std::filesystem;

Result<fs::path> profile_instance_folder(const std::string& profile_id) {
  // Checked before the join, because operator/ drops its left side when the right one is absolute:
  // root / "/tmp" is just "/tmp".
  if (!settings::valid_profile_id(profile_id)) return fail("Unknown profile");
  auto roots = TRY(folders::instances_root());
  return roots.root / profile_id;
}

Result<void> make_instance_folder(const fs::path& instance_folder) {
  TRY(platform::OpenFolder::open_beneath(instance_folder.parent_path(), instance_folder, true));
  return {};
}

// Reports no errors: without a saves folder, ec is set, the loop never runs and worlds stays
// empty. A listing that fails midway keeps the worlds found so far.
ProfileFiles scan_profile_files(const fs::path& instance_folder) {
  ProfileFiles out;
  std::error_code ec;
  out.exists = fs::is_directory(instance_folder, ec);
  out.bytes = platform::dir_size(instance_folder);
  fs::directory_iterator entries(instance_folder / "saves", ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    // A missing level.dat only means this entry is no world, so its error stays out of ec, which
    // the loop reads as a failed listing.
    std::error_code look;
    if (fs::is_regular_file(entries->path() / "level.dat", look))
      out.worlds.push_back(utf8_lossy(entries->path().filename().native()));
  }
  std::stable_sort(out.worlds.begin(), out.worlds.end());
  return out;
}

Result<void> recycle_profile_folder(const fs::path& instance_folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(instance_folder, ec);
  if (ec) return fail(fmt::format("Couldn't move its files to the Trash: {}", ec.message()));
  // Only the parent is resolved. With /data/instances linked to /mnt/big, /data/instances/abc
  // becomes /mnt/big/abc, but if abc is itself a link, the path still names the link and not its
  // target. A bare relative name has an empty parent, hence the absolute path first.
  const fs::path parent = fs::canonical(absolute.parent_path(), ec);
  if (ec) return fail(fmt::format("Couldn't move its files to the Trash: {}", ec.message()));
  auto moved = platform::move_to_trash(parent / absolute.filename());
  if (!moved) return fail(fmt::format("Couldn't move its files to the Trash: {}", moved.error()));
  return {};
}

runtime::Task<Result<ProfileFiles>> profile_files(App, std::string profile_id) {
  auto folder = profile_instance_folder(profile_id);
  if (!folder) co_return fail(std::move(folder).error());
  auto scan = [folder = std::move(*folder)] { return scan_profile_files(folder); };
  co_return co_await runtime::run_blocking(std::move(scan));
}

runtime::Task<Result<commands::JsonText>> delete_profile_files(App app, std::string profile_id) {
  // Held until the answer: no launch, here or in another launcher, starts a
  // game on the files meanwhile, and no game of any launcher has them open.
  auto claiming =
      folder_use::FolderChangeClaim::take_blocking(app, folders::game_folder_to_claim, folder_use::Activity::delete_files);
  auto claim = co_await std::move(claiming);
  if (!claim) co_return fail(std::move(claim).error());
  auto folder = profile_instance_folder(profile_id);
  if (!folder) co_return fail(std::move(folder).error());
  std::error_code ec;
  // With no folder there is nothing to trash, and the profile is still forgotten below.
  if (fs::exists(*folder, ec)) {
    auto recycle = [folder = *folder] { return recycle_profile_folder(folder); };
    auto recycled = co_await runtime::run_blocking(std::move(recycle));
    if (!recycled) co_return fail(std::move(recycled).error());
  }
  // Reached only once the files are gone, so a failed move to the trash leaves the profile
  // recorded as installed and the delete can be repeated.
  auto forget = [app, profile_id] { return forget_installed(app, profile_id); };
  auto remaining = co_await runtime::run_blocking(std::move(forget));
  if (!remaining) co_return fail(std::move(remaining).error());
  co_return commands::JsonText{installed_json(*remaining)};
}

runtime::Task<Result<void>> open_profile_folder(App app, std::string profile_id) {
  // Looked up first, so that a well-formed id of no known profile doesn't get a folder made for
  // it.
  if (!packs::find_profile(app, profile_id)) co_return fail("Unknown profile");
  auto make = [profile_id]() -> Result<fs::path> {
    const auto folder = TRY(profile_instance_folder(profile_id));
    TRY(make_instance_folder(folder));
    return folder;
  };
  auto folder = co_await runtime::run_blocking(std::move(make));
  if (!folder) co_return fail(std::move(folder).error());
  co_return co_await desktop::open_in_explorer(app, utf8_lossy(folder->native()));
}

}  // namespace launcher::launch
