// The instance's mods folder against the list: sync before the downloads,
// prune after them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "launch/profile_mods.h"
#include "platform/digest.h"
#include "platform/file_writer.h"
#include "platform/hidden_files.h"
#include "platform/open_folder.h"
#include "platform/unique_fd.h"
#include "records/record_file.h"

namespace launcher::records {

namespace {

struct PlacedModObject {
  std::string fileName;
  std::string sha1;
};

}  // namespace

template <>
inline constexpr auto describe<PlacedModObject> = [] {
  return record<PlacedModObject>("PlacedMod", required("fileName", &PlacedModObject::fileName),
                                 required("sha1", &PlacedModObject::sha1))
      .object_only();
}();

Result<launch::PlacedMod> converter<launch::PlacedMod>::read(const Gathered& value) {
  if (value.is_string()) return launch::PlacedMod{value.get<std::string>(), ""};
  auto object = TRY(from_value<PlacedModObject>(value));
  return launch::PlacedMod{std::move(object.fileName), std::move(object.sha1)};
}

nlohmann::json converter<launch::PlacedMod>::write(const launch::PlacedMod& mod) {
  return {{"fileName", mod.fileName}, {"sha1", mod.sha1}};
}

}  // namespace launcher::records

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
  auto line = fmt::format("kept mods/{}: {}\n", name, why);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes the local jar beside the target and renames it over whatever is
// at the name, so a link there is replaced as a link and its target never
// written.
Result<void> copy_local_jar(const platform::OpenFolder& folder, const ModFile& mod) {
  const std::string part = mod.fileName + ".part";
  auto copied = [&]() -> Result<void> {
    platform::UniqueFd source(::open(mod.local_source->c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return fail(std::generic_category().message(errno));
    auto writer = TRY(platform::FileWriter::create(folder, part, false));
    std::vector<std::string> piece(1, std::string(1 << 20, '\0'));
    for (;;) {
      piece[0].resize(1 << 20);
      const ssize_t n = ::read(source.get(), piece[0].data(), piece[0].size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::generic_category().message(errno));
      if (n == 0) break;
      piece[0].resize(static_cast<std::size_t>(n));
      TRY(writer.write(piece));
    }
    TRY(writer.close());
    return folder.rename(part, mod.fileName);
  }();
  if (!copied) {
    folder.remove(part);
    return fail(fmt::format("Couldn't copy {}: {}", mod.fileName, copied.error()));
  }
  return {};
}

// Whether a file that doesn't match the list may be replaced. In a mods
// folder of the instance's own, always; in one the player linked there (a
// folder shared between games), only a file that still holds what an
// earlier launch placed, or nothing at all.
bool may_replace(const platform::OpenFolder& folder, bool shared, const std::optional<std::string>& sha1,
                 const std::string& name, const std::map<std::string, std::string>& placed_before) {
  if (!shared) return true;
  if (sha1) {
    auto before = placed_before.find(name);
    return before != placed_before.end() && before->second == *sha1;
  }
  return folder.kind(name) == platform::EntryKind::missing;
}

// Removes the recorded mods this launch no longer places, each only while
// it still holds the very bytes a launch placed: the player may have put
// their own build in its place, and a linked mods folder is theirs.
void remove_unkept(const fs::path& instance_folder, const std::set<std::string>& keep,
                   const std::vector<PlacedMod>& recorded) {
  auto folder = platform::OpenFolder::open(instance_folder / "mods", false);
  if (!folder) return;
  for (const auto& mod : recorded) {
    // The record is a file on disk anyone could have edited: only a plain
    // mod file name is ever looked at.
    if (keep.contains(mod.fileName) || !is_mod_file_name(mod.fileName)) continue;
    if (folder->kind(mod.fileName) == platform::EntryKind::missing) continue;
    if (mod.sha1.empty() || entry_sha1(*folder, mod.fileName) != mod.sha1) {
      tell_kept(mod.fileName, "it isn't the file a launch placed there");
      continue;
    }
    folder->remove(mod.fileName);
  }
}

}  // namespace

Result<ModsPlan> sync_mods(const fs::path& instance_folder, const std::vector<ModFile>& mods) {
  const auto path = instance_folder / "mods";
  std::error_code ec;
  const bool shared = fs::is_symlink(path, ec);
  if (mods.empty()) return ModsPlan{};
  std::map<std::string, std::string> placed_before;
  for (auto& mod : read_placed_list(instance_folder))
    if (!mod.sha1.empty()) placed_before[mod.fileName] = std::move(mod.sha1);
  // Made now, as a local jar's copy would: the downloads make it anyway.
  auto folder = TRY(platform::OpenFolder::open(path, true));
  ModsPlan plan;
  for (const auto& mod : mods) {
    plan.placed.push_back({mod.fileName, mod.sha1});
    const auto sha1 = entry_sha1(folder, mod.fileName);
    if (sha1 == mod.sha1) continue;
    if (!may_replace(folder, shared, sha1, mod.fileName, placed_before)) {
      tell_kept(mod.fileName, "the shared mods folder holds another file of that name, which no launch placed");
      continue;
    }
    if (mod.local_source) {
      TRY(copy_local_jar(folder, mod));
      continue;
    }
    auto item = download::new_download_item(mod.url, path / mod.fileName, mod.sha1, mod.size);
    // A mods folder the player linked elsewhere is still written into, but
    // nothing below it is reached through a link.
    item.beneath = path;
    // The digest was just compared: a changed mod of the same length is
    // still a changed mod.
    item.stale = true;
    plan.downloads.push_back(std::move(item));
  }
  return plan;
}

Result<void> prune_placed_mods(const fs::path& instance_folder, const std::vector<PlacedMod>& placed) {
  const auto record_folder = instance_folder / ".launcher";
  // A .launcher that is a link is not followed, and is found before
  // anything is pruned: the record read through it would not be this
  // instance's, and the one written would land wherever it leads.
  if (auto opened = platform::OpenFolder::open_beneath(instance_folder, record_folder, true); !opened)
    return fail(std::move(opened).error());
  platform::set_hidden(record_folder);
  std::set<std::string> keep;
  for (const auto& mod : placed) keep.insert(mod.fileName);
  // Read, pruned and rewritten as one step: another instance launching the
  // same profile then reads a record that names what this one placed, so no
  // mod is left behind that no record names.
  auto updated = TRY(records::update_record_file<std::vector<PlacedMod>>(
      placed_record(instance_folder), [&](std::vector<PlacedMod>& recorded) -> Result<bool> {
        remove_unkept(instance_folder, keep, recorded);
        recorded = placed;
        return true;
      }));
  (void)updated;
  return {};
}

}  // namespace launcher::launch
