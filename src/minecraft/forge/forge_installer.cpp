/*
 * Turns an installer jar into the loader's version document and, for the current form, an install
 * plan. The entry point opens the archive, parses its install profile and branches on its shape: a
 * legacy profile holds the version document inside itself, while a current one names another
 * archive entry for it. Both branches place carried files under the libraries folder before the
 * version document is read into its record. Files already there are left as they are, so a
 * repeated run unpacks just what is absent.
 */
#include "minecraft/forge/forge_installer.h"

#include <system_error>

#include <fmt/format.h>

#include "core/safe_path.h"
#include "minecraft/forge/installer_archive.h"
#include "minecraft/meta/library.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Follows the keys down through nested objects and gives null as soon as a step is not an object,
// a key is absent or the last value is not a string. The result points into `value`, which must
// outlive it.
const json* text_at(const json& value, std::initializer_list<const char*> keys) {
  const json* at = &value;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at->is_string() ? at : nullptr;
}

// The error_code overload makes a path that can't be looked at count as absent instead of
// throwing.
bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The file a library element names under the libraries folder, when the
// installer may carry it: libraries with their own address are downloaded
// instead, and a path that would leave the folder is never written.
std::optional<std::string> carried_library_path(const json& library) {
  // An empty address counts as none, so that library is still looked for in the installer.
  if (const json* url = text_at(library, {"downloads", "artifact", "url"}); url && !url->get_ref<const std::string&>().empty())
    return std::nullopt;
  // A path written in the element wins over one worked out from its maven name.
  if (const json* path = text_at(library, {"downloads", "artifact", "path"})) return path->get<std::string>();
  if (const json* name = text_at(library, {"name"})) return meta::maven_path(name->get_ref<const std::string&>());
  return std::nullopt;
}

// Success here doesn't mean a file was written: a library with no usable path, one already in
// place and one the archive doesn't hold are all passed over. Only a failed unpacking is an error.
Result<void> unpack_carried_library(const platform::ZipArchive& archive, const fs::path& libraries_folder,
                                    const json& library, platform::UnpackedFiles& unpacked) {
  auto relative = carried_library_path(library);
  if (!relative) return {};
  auto target = safe_join(libraries_folder, *relative);
  if (!target || regular_file_exists(*target)) return {};
  const std::string entry = "maven/" + *relative;
  if (!archive.declared_size(entry)) return {};
  return unpack_installer_entry(archive, entry, libraries_folder, *target, unpacked);
}

// The profile's "install" object gives both ends of the copy: filePath is the jar's entry in the
// archive, path the maven coordinates that decide its place under the libraries folder.
Result<ForgeInstaller> read_legacy(const platform::ZipArchive& archive, const json& profile, const fs::path& installer,
                                   const fs::path& libraries_folder, const LegacyLibraryHosts& hosts) {
  const json* path = text_at(profile, {"install", "path"});
  if (!path) return fail("The Forge installer has no jar path");
  const json* file_path = text_at(profile, {"install", "filePath"});
  if (!file_path) return fail("The Forge installer has no jar name");
  auto relative = meta::maven_path(path->get_ref<const std::string&>());
  auto target = relative ? safe_join(libraries_folder, *relative) : std::nullopt;
  if (!target) return fail("bad Forge jar coordinates");
  // With the jar already in place the archive isn't asked for it, so its absence there matters
  // only when it has to be unpacked.
  if (!regular_file_exists(*target)) {
    const auto& entry = file_path->get_ref<const std::string&>();
    if (!archive.declared_size(entry)) return fail("The Forge installer is missing its jar");
    platform::UnpackedFiles unpacked(installer.string(), kInstallerUnpackLimit);
    TRY(unpack_installer_entry(archive, entry, libraries_folder, *target, unpacked));
    unpacked.keep();
  }

  // A copy, as the library addresses are rewritten below and the profile is const. at() throws
  // without the key, so the caller must have checked for "versionInfo".
  json version = profile.at("versionInfo");
  if (version.is_object())
    if (auto libraries = version.find("libraries"); libraries != version.end() && libraries->is_array())
      for (json& library : *libraries) {
        if (!library.is_object()) continue;
        auto url = library.find("url");
        // An address that isn't a string, null included, is treated like an absent one. Otherwise
        // the domain is matched anywhere in the text and the whole address is replaced, its path
        // too; other hosts keep theirs.
        if (url == library.end() || !url->is_string())
          library["url"] = hosts.game_libraries;
        else if (url->get_ref<const std::string&>().find(hosts.forge_domain) != std::string::npos)
          *url = hosts.forge_maven;
      }
  auto read = meta::version_json_from_value(version);
  if (!read) return fail(fmt::format("Bad Forge version profile: {}", read.error()));
  return ForgeInstaller{std::move(*read), std::nullopt};
}

Result<ForgeInstaller> read_current(const platform::ZipArchive& archive, const json& value,
                                    const fs::path& installer, const fs::path& libraries_folder,
                                    const std::string& game_version, bool neoforge) {
  auto profile = records::from_value<ModernProfile>(value);
  if (!profile) return fail(fmt::format("Bad install profile: {}", profile.error()));
  // Leading slashes are dropped before the look-up, so "/version.json" is read as the entry
  // "version.json". The view points into profile->json, which must stay unchanged until the entry
  // is read.
  std::string_view version_entry = profile->json;
  while (version_entry.starts_with('/')) version_entry.remove_prefix(1);
  auto version_bytes = TRY(read_installer_entry(archive, version_entry));
  auto version_value = records::parse_value(version_bytes);
  if (!version_value) return fail(fmt::format("Bad version profile: {}", version_value.error()));

  // One UnpackedFiles spans both library lists, so they share a single limit, and keep() is
  // reached only once both went through. A library in both lists is unpacked once, as the second
  // pass finds its file in place.
  platform::UnpackedFiles unpacked(installer.string(), kInstallerUnpackLimit);
  for (const json& library : profile->libraries)
    TRY(unpack_carried_library(archive, libraries_folder, library, unpacked));
  if (auto libraries = version_value->find("libraries");
      version_value->is_object() && libraries != version_value->end() && libraries->is_array())
    for (const json& library : *libraries) TRY(unpack_carried_library(archive, libraries_folder, library, unpacked));
  unpacked.keep();

  auto version = meta::version_json_from_value(*version_value);
  if (!version) return fail(fmt::format("Bad version profile: {}", version.error()));

  ForgeInstall plan{.installer = installer, .game_version = game_version, .neoforge = neoforge};
  // An element that doesn't read as a Library is left out of the plan without failing the install.
  for (const json& library : profile->libraries)
    if (auto read = records::from_value<meta::Library>(library)) plan.libraries.push_back(std::move(*read));
  // The profile is taken apart from here on: its processors and client values are moved into the
  // plan.
  plan.processors = keep_client_processors(std::move(profile->processors));
  for (auto& [name, sides] : profile->data) plan.data.emplace(name, std::move(sides.client));
  return ForgeInstaller{std::move(*version), std::move(plan)};
}

}  // namespace

// A base that already ends in "/" is unchanged, so the promise of a trailing slash holds however
// the endpoints are written. The domain keeps its default.
LegacyLibraryHosts legacy_library_hosts(const Endpoints& endpoints) {
  const auto with_slash = [](std::string base) {
    if (!base.ends_with('/')) base += '/';
    return base;
  };
  return {.forge_maven = with_slash(endpoints.forgeMaven), .game_libraries = with_slash(endpoints.gameLibraries)};
}

Result<ForgeInstaller> read_forge_installer(const fs::path& installer, const fs::path& libraries_folder,
                                            const std::string& game_version, bool neoforge,
                                            const LegacyLibraryHosts& hosts) {
  auto opened = open_installer_archive(installer);
  if (!opened) {
    // An unreadable file is reported in its own words; only other failures to open are blamed on
    // the installer.
    if (opened.error().unreadable_file) return fail(std::move(opened.error().message));
    return fail(fmt::format("Bad {} installer: {}", loader_display_name(neoforge), opened.error().message));
  }
  const auto& archive = opened->archive;
  auto profile_bytes = TRY(read_installer_entry(archive, "install_profile.json"));
  auto profile = records::parse_value(profile_bytes);
  if (!profile) return fail(fmt::format("Bad install profile: {}", profile.error()));
  // The mere presence of "versionInfo" picks the legacy reader, which has no use for the game
  // version or the loader flag. The library hosts matter to that reader alone.
  if (profile->is_object() && profile->contains("versionInfo"))
    return read_legacy(archive, *profile, installer, libraries_folder, hosts);
  return read_current(archive, *profile, installer, libraries_folder, game_version, neoforge);
}

}  // namespace launcher::minecraft::forge
