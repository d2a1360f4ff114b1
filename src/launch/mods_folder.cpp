// The instance's mods folder against the list: sync before the downloads,
// prune after them.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/log_line.h"
#include "launch/mods_hold.h"
#include "launch/profile_mods.h"
#include "platform/digest.h"
#include "platform/file_beneath.h"
#include "platform/hidden_files.h"
#include "platform/open_folder.h"
#include "records/record_file.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

fs::path placed_record(const fs::path& instance_folder) { return instance_folder / ".launcher" / "mods.json"; }

std::vector<PlacedMod> read_placed_list(const fs::path& instance_folder) {
  return records::read_record_file<std::vector<PlacedMod>>(placed_record(instance_folder))
      .value_or(std::vector<PlacedMod>{});
}

// The SHA-1 of the regular file at name, never read through a link.
std::optional<std::string> entry_sha1(const platform::OpenFolder& folder, const std::string& name) {
  auto file = folder.open_file(name);
  if (!file) return std::nullopt;
  return platform::fd_sha1_hex(file->get());
}

void tell_kept(const std::string& name, std::string_view why) {
  log_line("mods", fmt::format("kept mods/{}: {}", name, why));
}

// The instance's mods folder, reached from the folder of instance folders
// without following a link on the way, so that a link planted at the
// profile's folder or at "mods" since the launch made them leads nothing
// elsewhere. A mods folder the player made a link to a folder of theirs
// (shared with other games) is theirs: it is followed, and only what a
// launch wrote there may go. root is where writes by path (downloads, a
// local jar's copy) open their way down from: past it nothing is followed.
struct ModsFolder {
  platform::OpenFolder folder;
  bool linked = false;
  fs::path root;
};

Result<ModsFolder> open_mods_folder(const fs::path& instance_folder, bool create) {
  const auto instances = instance_folder.parent_path();
  auto instance = TRY(platform::OpenFolder::open_beneath(instances, instance_folder, create));
  if (instance.kind("mods") == platform::EntryKind::link) {
    auto linked = TRY(instance.linked_folder("mods"));
    return ModsFolder{std::move(linked), true, instance_folder / "mods"};
  }
  auto own = TRY(instance.child_folder("mods", create));
  return ModsFolder{std::move(own), false, instances};
}

// Writes the local jar under a temporary name of its own beside the target
// and renames it over whatever is at the name, so a link there is replaced
// as a link and its target never written, and two launches copying the same
// jar never write into one file.
Result<void> copy_local_jar(const fs::path& root, const fs::path& mods_folder, const ModFile& mod) {
  auto copied = platform::copy_file_beneath(root, *mod.local_source, mods_folder / mod.fileName);
  if (!copied) return fail(fmt::format("Couldn't copy {}: {}", mod.fileName, copied.error()));
  return {};
}

// The names and digests mods.json records, each pair once.
using PlacedDigests = std::set<std::pair<std::string, std::string>>;

// The digest of an empty file.
constexpr std::string_view kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Whether a launch recorded name as one it writes.
bool recorded(const PlacedDigests& placed_before, const std::string& name) {
  const auto at = placed_before.lower_bound({name, ""});
  return at != placed_before.end() && at->first == name;
}

// Whether a file that doesn't match the list may be replaced. In a mods
// folder of the instance's own, always; in one the player linked there (a
// folder shared between games), only a file that still holds what an
// earlier launch placed, or nothing at all. An empty file at a name a
// launch recorded is that launch's own too: where the file system renames
// without flags or second names, a mod's name is claimed by an empty file
// that its rename then replaces, and a kill between the two leaves it.
bool may_replace(const platform::OpenFolder& folder, bool linked, const std::optional<std::string>& sha1,
                 const std::string& name, const PlacedDigests& placed_before) {
  if (!linked) return true;
  if (sha1) return placed_before.contains({name, *sha1}) || (*sha1 == kEmptySha1 && recorded(placed_before, name));
  return folder.kind(name) == platform::EntryKind::missing;
}

// The game never starts with a mod that is not the list's bytes: a file the
// launcher may not replace stops the launch, named for the player to move.
Failure kept_mod(const std::string& name, std::string_view why) {
  tell_kept(name, why);
  return fail(fmt::format("The shared mods folder holds another {}, which the launcher didn't put there. Move it "
                          "out of the mods folder, then play again.",
                          name));
}

// Removes the recorded mods this launch no longer lists, each only while
// it still holds the very bytes a launch placed: the player may have put
// their own build in its place, and a linked mods folder is theirs. A name
// recorded with more than one digest (a launch that ended before it wrote
// the newer one) goes when its file holds any of them. A name an older
// launcher recorded without a digest was placed by it in the instance's own
// folder, and goes as it went then; in a linked folder it may as well be
// the player's (those launchers recorded what they found).
void remove_unkept(const fs::path& instance_folder, const std::set<std::string>& keep,
                   const std::vector<PlacedMod>& recorded) {
  auto mods = open_mods_folder(instance_folder, false);
  if (!mods) return;
  const bool linked = mods->linked;
  const auto& folder = mods->folder;
  // Each name's recorded digests, an empty one for a name recorded without.
  std::map<std::string, std::set<std::string>> dropped;
  for (const auto& mod : recorded) {
    // The record is a file on disk anyone could have edited: only a plain
    // mod file name is ever looked at.
    if (!keep.contains(mod.fileName) && is_mod_file_name(mod.fileName)) dropped[mod.fileName].insert(mod.sha1);
  }
  for (const auto& [name, digests] : dropped) {
    const auto kind = folder.kind(name);
    if (kind == platform::EntryKind::missing) continue;
    const bool undigested = digests.contains("");
    // Only a regular file has a digest, and never an empty one.
    const auto held = entry_sha1(folder, name);
    if (!held || !digests.contains(*held)) {
      if (!undigested) {
        tell_kept(name, "it isn't the file a launch placed there");
        continue;
      }
      if (linked) {
        tell_kept(name, "an older launcher named it without its digest, and the mods folder is shared");
        continue;
      }
      if (kind != platform::EntryKind::file) continue;
    }
    folder.remove(name);
  }
}

// Opens the instance's .launcher without following a link there: a record
// read through one would not be this instance's, and the one written would
// land wherever it leads.
Result<void> open_record_folder(const fs::path& instance_folder) {
  const auto record_folder = instance_folder / ".launcher";
  if (auto opened = platform::OpenFolder::open_beneath(instance_folder.parent_path(), record_folder, true); !opened)
    return fail(std::move(opened).error());
  platform::set_hidden(record_folder);
  return {};
}

// Changes mods.json as one step among every running instance's, so that
// another instance launching the same profile reads a record naming what
// this one placed. change answers whether it changed the record.
Result<void> update_placed_list(const fs::path& instance_folder,
                                const std::function<Result<bool>(std::vector<PlacedMod>&)>& change) {
  TRY(open_record_folder(instance_folder));
  return records::change_record_file<std::vector<PlacedMod>>(placed_record(instance_folder), change);
}

// Records as placed every mod the launch is about to write, with the SHA-1
// the list gives it, before any is written: a launch that ends before its
// prune (a failed download, a cancel, a kill) leaves nothing of its own
// unrecorded. Whatever the record held stays: another instance's entries,
// and a name's older digest, which its file still holds while this
// launch's write has not happened. A name whose write never happens holds
// other bytes than the recorded ones, and no prune takes it for the
// launcher's.
Result<void> record_mods_to_write(const fs::path& instance_folder, const std::vector<ListedMod>& listed) {
  std::vector<PlacedMod> writing;
  for (const auto& mod : listed)
    if (mod.written) writing.push_back({mod.fileName, mod.sha1});
  if (writing.empty()) return {};
  return update_placed_list(instance_folder, [&](std::vector<PlacedMod>& recorded) -> Result<bool> {
    bool changed = false;
    for (auto& mod : writing) {
      if (std::ranges::find(recorded, mod) != recorded.end()) continue;
      recorded.push_back(std::move(mod));
      changed = true;
    }
    return changed;
  });
}

// Held before the mods folder is looked at: a mod found in place then
// stays in place for this launch, whatever another launch's list says.
Result<std::shared_ptr<ModsHold>> hold_mods(const fs::path& instance_folder, const std::vector<ModFile>& mods) {
  std::vector<std::string> names;
  for (const auto& mod : mods) names.push_back(mod.fileName);
  std::shared_ptr<ModsHold> hold;
  TRY(update_placed_list(instance_folder, [&](std::vector<PlacedMod>&) -> Result<bool> {
    auto taken = TRY(ModsHold::take(instance_folder, names));
    hold = std::make_shared<ModsHold>(std::move(taken));
    return false;
  }));
  return hold;
}

}  // namespace

Result<ModsPlan> sync_mods(const fs::path& instance_folder, const std::vector<ModFile>& mods) {
  const auto path = instance_folder / "mods";
  if (mods.empty()) return ModsPlan{};
  ModsPlan plan;
  plan.hold = TRY(hold_mods(instance_folder, mods));
  PlacedDigests placed_before;
  for (auto& mod : read_placed_list(instance_folder))
    if (!mod.sha1.empty()) placed_before.emplace(std::move(mod.fileName), std::move(mod.sha1));
  // Made now, as a local jar's copy would: the downloads make it anyway.
  auto opened = TRY(open_mods_folder(instance_folder, true));
  const auto& folder = opened.folder;
  const bool linked = opened.linked;
  std::vector<const ModFile*> copies;
  for (const auto& mod : mods) {
    auto& listed = plan.listed.emplace_back(ListedMod{mod.fileName, mod.sha1, false});
    const auto sha1 = entry_sha1(folder, mod.fileName);
    if (sha1 == mod.sha1) continue;
    if (!may_replace(folder, linked, sha1, mod.fileName, placed_before))
      return kept_mod(mod.fileName, "the shared mods folder holds another file of that name, which no launch placed");
    listed.written = true;
    if (mod.local_source) {
      copies.push_back(&mod);
      continue;
    }
    // A mods folder the player linked elsewhere is still written into, but
    // nothing below it is reached through a link.
    auto item = download::new_download_item(mod.url, opened.root, path / mod.fileName, mod.sha1, mod.size);
    // In a linked folder a name that was free is taken only while it still
    // is: a file the player puts there meanwhile is theirs.
    item.keep_found = linked && !sha1;
    listed.while_free = item.keep_found;
    // The digest was just compared: a changed mod of the same length is
    // still a changed mod.
    item.stale = true;
    plan.downloads.push_back(std::move(item));
  }
  // Recorded before the first write: a launch that cannot record writes nothing.
  TRY(record_mods_to_write(instance_folder, plan.listed));
  for (const auto* mod : copies) TRY(copy_local_jar(opened.root, path, *mod));
  return plan;
}

Result<void> prune_placed_mods(const fs::path& instance_folder, const std::vector<ListedMod>& listed) {
  if (std::ranges::any_of(listed, &ListedMod::while_free)) {
    auto mods = TRY(open_mods_folder(instance_folder, false));
    for (const auto& mod : listed)
      if (mod.while_free && entry_sha1(mods.folder, mod.fileName) != mod.sha1)
        return kept_mod(mod.fileName, "another file took its name while it was downloaded");
  }
  std::set<std::string> listed_names;
  for (const auto& mod : listed) listed_names.insert(mod.fileName);
  return update_placed_list(instance_folder, [&](std::vector<PlacedMod>& recorded) -> Result<bool> {
    // What other running launches hold stays as it is, file and record: a
    // mod one is about to start its game with, or one whose download is
    // still in flight and becomes the launcher's file when it lands.
    std::set<std::string> keep = held_mod_names(instance_folder);
    std::vector<PlacedMod> now;
    for (const auto& mod : recorded)
      if (keep.contains(mod.fileName) && !listed_names.contains(mod.fileName)) now.push_back(mod);
    keep.insert(listed_names.begin(), listed_names.end());
    remove_unkept(instance_folder, keep, recorded);
    // Read under the lock, not at the sync: what another instance recorded
    // meanwhile for a mod this one only found is kept, the entry with the
    // digest the list gives it where its name has more than one.
    std::map<std::string, PlacedMod> before;
    for (const auto& mod : recorded) before.insert_or_assign(mod.fileName, mod);
    for (const auto& mod : listed) {
      PlacedMod placed{mod.fileName, mod.sha1};
      if (mod.written || std::ranges::find(recorded, placed) != recorded.end()) now.push_back(std::move(placed));
      else if (auto found = before.find(mod.fileName); found != before.end()) now.push_back(found->second);
    }
    recorded = std::move(now);
    return true;
  });
}

}  // namespace launcher::launch
