// The mods of a profile: the list (the backend's for a catalog profile, the
// pack's own plus the companion mod for a pack), its checks against the
// hosts mods may come from, and the instance's mods folder brought in line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "launch/mods_hold.h"
#include "minecraft/download/download_item.h"
#include "packs/packs_state.h"
#include "records/record.h"
#include "runtime/runtime.h"
#include "server/catalog_records.h"

namespace launcher::launch {

struct ModFile {
  std::string fileName;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  // The player's own jar in the pack-files folder; never read from JSON.
  std::optional<std::filesystem::path> local_source;
};

struct Files {
  std::vector<ModFile> mods;
};

// A mod of a launch's list as .launcher/mods.json keeps it: its file name
// and the SHA-1 the list gave it, which is what the file holds once the
// launch placed it. A launch records the mods it writes before writing
// them, so a name may be recorded with a digest its file never came to
// hold, and, until a launch's prune, once more with an earlier launch's
// digest. Launchers before kept the name alone (sha1 empty).
struct PlacedMod {
  std::string fileName;
  std::string sha1;
  bool operator==(const PlacedMod&) const = default;
};

// A mod of this launch's list: its name, the SHA-1 the list gives it, and
// whether the launch writes it (a local jar copied, a download planned)
// rather than finding it in place. Only what a launch writes is ever
// recorded as placed by it.
struct ListedMod {
  std::string fileName;
  std::string sha1;
  bool written = false;
  // Downloaded only while its name stays free (a shared mods folder): a file
  // that took the name meanwhile is looked at again before the game starts.
  bool while_free = false;
  bool operator==(const ListedMod&) const = default;
};

// What sync_mods leaves to the launch: the mods still to download, every
// mod of the list, and the launch's hold on them (none for an empty list),
// held until the game it hands a copy to has ended.
struct ModsPlan {
  std::vector<download::DownloadItem> downloads;
  std::vector<ListedMod> listed;
  std::shared_ptr<ModsHold> hold;
};

// The file hosts of Modrinth and CurseForge, the only outside places mods
// are fetched from.
inline constexpr std::string_view kModHosts[] = {"cdn.modrinth.com", "edge.forgecdn.net", "mediafilez.forgecdn.net"};

// The mod list of this launch, checked; none leaves the mods folder as it is.
// A pack's card launches with the pack taken when the launch began: its own
// mods (local jars from the pack-files folder, for the player's own packs
// only) and the companion mod. Any other card gets the backend's list.
runtime::Task<Result<std::optional<std::vector<ModFile>>>> get_profile_mods(App app, server::Profile profile,
                                                                            std::optional<packs::FoundPack> pack);

// 4 to 255 bytes, ends in ".jar", no leading ".", no "/", "\", ":" or control
// character (NUL, a line break, ESC, DEL and the like).
bool is_mod_file_name(std::string_view name);

// A catalog profile's list: addresses resolved against the backend base,
// each from a mod host over https or from the backend's own origin.
Result<std::vector<ModFile>> check_server_mods(std::vector<ModFile> mods, std::string_view base);

// A pack's list: local jars, mod hosts over https, or the companion mod on
// the backend's own origin, its path in the "companion" folder beneath the
// base with no dot segment, encoded or not.
Result<void> check_pack_mods(const std::vector<ModFile>& mods, const std::optional<std::string>& base);

// Holds the list's mods for this launch (ModsHold) before anything else;
// then keeps files whose SHA-1 already matches, copies local jars, plans the
// rest. Nothing is read or written through a link at a mod's name: a copy
// replaces the link itself. A mods folder that is a link is the player's
// own: a file there that no launch placed is left as it is (and named in
// the log) rather than overwritten, and the sync fails naming it, since the
// game never starts with a mod that isn't the list's bytes. An empty file
// at a name a launch recorded is the name's claim a killed launch left
// (file systems without rename flags), and is replaced. Every mod it copies or plans is
// recorded as placed, with the list's SHA-1, before the first copy, so a
// launch that ends at any point after (a failed copy or download, a
// cancel, a kill) leaves no file of its own that a later prune doesn't
// know; a failed record fails the sync with nothing written. Blocks: runs
// on the blocking pool.
Result<ModsPlan> sync_mods(const std::filesystem::path& instance_folder, const std::vector<ModFile>& mods);

// Once the launch's mods are all in place: removes the mods a launch placed
// that neither the list nor another running launch's hold has, then leaves
// .launcher/mods.json naming no other mod (the records of held names stay
// as they were), and each listed name once: a mod this launch wrote with the list's
// SHA-1, a mod it only found with the record it had, or none. A file is
// removed only when it still holds what a launch placed (one of its
// recorded SHA-1s), or, for a name an older launcher recorded without a
// digest, when the mods folder is the instance's own; anything else at a
// dropped name is left and named in the log. First, a mod whose download
// found its name taken (while_free) must hold the list's bytes, or the
// launch fails naming it. Blocks.
Result<void> prune_placed_mods(const std::filesystem::path& instance_folder, const std::vector<ListedMod>& listed);

}  // namespace launcher::launch

template <>
inline constexpr auto launcher::records::describe<launcher::launch::ModFile> = [] {
  using launcher::launch::ModFile;
  return record<ModFile>("ModFile", required("fileName", &ModFile::fileName), required("url", &ModFile::url),
                         required("sha1", &ModFile::sha1), required("size", &ModFile::size))
      .object_only();
}();

template <>
inline constexpr auto launcher::records::describe<launcher::launch::Files> = [] {
  using launcher::launch::Files;
  return record<Files>("Files", required("mods", &Files::mods)).object_only();
}();

// An object with fileName and sha1, or the name alone, as older launchers
// wrote it.
template <>
inline constexpr auto launcher::records::describe<launcher::launch::PlacedMod> = [] {
  using launcher::launch::PlacedMod;
  return record<PlacedMod>("PlacedMod", required("fileName", &PlacedMod::fileName), required("sha1", &PlacedMod::sha1))
      .object_only()
      .or_text(&PlacedMod::fileName);
}();
