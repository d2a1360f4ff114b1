/*
 * Searches the installed versions' jars for the two player images and keeps what it finds in the
 * shared Skins state. Opening and reading the jars happens in one job on the blocking pool; the
 * coroutine around it only looks up the kept answer and the folder, and stores the result.
 */
#include "skins/default_skins.h"

#include "folders/data_folder.h"
#include "platform/base64.h"
#include "platform/whole_file.h"
#include "skins/skins.h"

namespace launcher::skins {
namespace {

namespace fs = std::filesystem;

// No texture of the game comes near this; a larger entry is not an image we want.
constexpr std::uint64_t kLargestEntry = 4 * 1024 * 1024;

std::optional<std::string> first_entry(const platform::ZipArchive& archive, std::string_view name,
                                       std::string_view legacy_name) {
  // Whatever makes the first read give nothing, not just a missing entry, leads to the second
  // path.
  if (auto found = read_zip_entry(archive, name)) return found;
  return read_zip_entry(archive, legacy_name);
}

}  // namespace

std::vector<fs::path> find_game_jar(const fs::path& versions) {
  std::vector<fs::path> jars;
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  // A listing that fails midway ends the loop, and the jars found before that are still returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto name = it->path().filename();
    // An entry "1.20.1" gives versions/1.20.1/1.20.1.jar.
    fs::path jar = versions / name / (name.string() + ".jar");
    // Kept apart from ec, which the loop's condition reads: a folder without a jar must not end
    // the listing.
    std::error_code status_ec;
    if (fs::is_regular_file(jar, status_ec)) jars.push_back(std::move(jar));
  }
  return jars;
}

std::optional<std::string> read_zip_entry(const platform::ZipArchive& archive, std::string_view name) {
  auto bytes = archive.read(name, kLargestEntry);
  if (!bytes) return std::nullopt;
  return platform::png_data_url(*bytes);
}

nlohmann::json extract_default_skins(const fs::path& versions) {
  nlohmann::json remembered = nullptr;
  for (const auto& jar : find_game_jar(versions)) {
    auto bytes = platform::read_file_bytes(jar);
    if (!bytes) continue;
    auto archive = platform::ZipArchive::open(*bytes);
    if (!archive) continue;
    auto classic = first_entry(*archive, "assets/minecraft/textures/entity/player/wide/steve.png",
                               "assets/minecraft/textures/entity/steve.png");
    if (!classic) continue;
    auto slim = first_entry(*archive, "assets/minecraft/textures/entity/player/slim/alex.png",
                            "assets/minecraft/textures/entity/alex.png");
    if (slim) return {{"classic", *classic}, {"slim", *slim}};
    // No slim image here: the search goes on for a jar with both, and a later jar of this kind
    // replaces this result.
    remembered = {{"classic", *classic}, {"slim", *classic}};
  }
  return remembered;
}

namespace {

Result<fs::path> versions_folder() {
  auto root = folders::instances_root();
  if (!root) return fail(root.error());
  return root->game_folder / "versions";
}

}  // namespace

runtime::Task<Result<nlohmann::json>> default_skins(App app) {
  auto& skins = app.state<Skins>();
  if (auto known = skins.defaults()) co_return *known;
  auto versions = versions_folder();
  if (!versions) co_return fail(versions.error());
  auto extract = [folder = *versions] { return extract_default_skins(folder); };
  auto extracted = co_await runtime::run_blocking(std::move(extract));
  // Null is answered but not kept, so a game installed later in this run is found by the next
  // call.
  if (extracted.is_object()) skins.set_defaults(extracted);
  co_return extracted;
}

}  // namespace launcher::skins
