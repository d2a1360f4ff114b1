// The holds running launches keep on their mods: a lock and a list each.
#include "launch/mods_hold.h"

#include <map>
#include <optional>

#include "platform/digest.h"
#include "platform/open_folder.h"
#include "platform/random.h"
#include "records/record_file.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListSuffix = ".json";
constexpr std::string_view kLockSuffix = ".lock";
// Random hex of this many bytes names a hold: one per launch, never reused.
constexpr std::size_t kHoldIdBytes = 16;

fs::path holds_folder(const fs::path& instance_folder) { return instance_folder / ".launcher" / "running"; }

// The folder of holds, reached without following a link: a hold recorded
// through one would not keep this instance's mods.
Result<platform::OpenFolder> open_holds(const fs::path& instance_folder, bool create) {
  return platform::OpenFolder::open_beneath(instance_folder.parent_path(), holds_folder(instance_folder), create);
}

// The id of a hold's file: the name less its suffix, when it has the shape
// of one this launcher writes.
std::optional<std::string> hold_id(std::string_view name) {
  for (const auto suffix : {kListSuffix, kLockSuffix}) {
    if (!name.ends_with(suffix)) continue;
    const auto id = name.substr(0, name.size() - suffix.size());
    if (id.size() != 2 * kHoldIdBytes) return std::nullopt;
    if (id.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

}  // namespace

Result<ModsHold> ModsHold::take(const fs::path& instance_folder, const std::vector<std::string>& names) {
  TRY(open_holds(instance_folder, true));
  const auto id = platform::hex_lower(platform::random_bytes(kHoldIdBytes));
  const auto folder = holds_folder(instance_folder);
  // Locked before its list is written: a list is never found without its
  // launch's lock held, unless that launch has ended.
  auto lock = TRY(platform::FileLock::acquire(folder / (id + std::string(kLockSuffix))));
  TRY(records::write_record_file(folder / (id + std::string(kListSuffix)), names));
  return ModsHold(std::move(lock));
}

std::set<std::string> held_mod_names(const fs::path& instance_folder) {
  std::set<std::string> held;
  auto holds = open_holds(instance_folder, false);
  if (!holds) return held;
  std::set<std::string> ids;
  for (const auto& name : holds->entry_names([](std::string_view name) { return hold_id(name).has_value(); }))
    ids.insert(*hold_id(name));
  const auto folder = holds_folder(instance_folder);
  for (const auto& id : ids) {
    const auto lock_name = id + std::string(kLockSuffix);
    const auto list_name = id + std::string(kListSuffix);
    auto free = platform::FileLock::try_acquire(folder / lock_name);
    if (free && !*free) {
      // Still held: a launch that runs, or its game. A list it could not
      // write holds nothing.
      auto names = records::read_record_file<std::vector<std::string>>(folder / list_name);
      if (names) held.insert(names->begin(), names->end());
      continue;
    }
    // Removed while locked here, list first: nobody else ever takes a
    // hold's lock but the launch that made it, which has ended.
    holds->remove(list_name);
    if (free) holds->remove(lock_name);
  }
  return held;
}

}  // namespace launcher::launch
