/*
 * Turns a version document into a launch plan without touching the network or reading the disk
 * itself: it only works out paths, addresses and lists. plan_version_files walks the libraries,
 * then the client jar, then the logging configuration, filling one LaunchPlan as it goes;
 * add_asset_objects appends to that same plan later, once the asset index is known. Paths taken
 * from the document are joined or checked here before they become download targets. The downloads
 * are everything wanted, present or not; plan_launch_files afterwards narrows them to what is
 * missing.
 */
#include "launch/launch_plan.h"

#include <fmt/format.h>

#include "core/log_line.h"
#include "core/safe_path.h"
#include "minecraft/meta/library.h"
#include "platform/os_values.h"

namespace launcher::launch {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;

namespace {

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty: it would match at every position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The native jar of a library for this system, when it has one.
std::optional<download::DownloadItem> native_download(const meta::Library& library, const fs::path& libraries,
                                                      const Endpoints& endpoints) {
  if (!library.natives || library.natives->empty()) return std::nullopt;
  auto found = library.natives->find(std::string(platform::kOs.natives_key));
  if (found == library.natives->end()) return std::nullopt;
  // The classifier becomes the fourth part of the Maven name: "natives-windows-${arch}" turns into
  // "natives-windows-64", and "org.lwjgl:lwjgl:2.9.0" into
  // "org.lwjgl:lwjgl:2.9.0:natives-windows-64". The same filled-in text is the key looked up among
  // the classifiers below.
  std::string classifier = found->second;
  replace_all(classifier, "${arch}", "64");
  auto relative = meta::maven_path(fmt::format("{}:{}", library.name, classifier));
  if (!relative) return std::nullopt;

  if (library.downloads && library.downloads->classifiers) {
    auto artifact = library.downloads->classifiers->find(classifier);
    if (artifact != library.downloads->classifiers->end()) {
      // The document may name its own path; the Maven path stands in when it doesn't. A path
      // safe_join refuses drops this native jar without failing the plan.
      auto target = safe_join(libraries, artifact->second.path.value_or(*relative));
      if (!target) return std::nullopt;
      return download::new_download_item(artifact->second.url, libraries, std::move(*target), artifact->second.sha1,
                                         artifact->second.size);
    }
  }
  // No classifier entry matched, so the address is built from the library's own repository or the
  // default one, and the item carries neither hash nor size.
  auto target = safe_join(libraries, *relative);
  if (!target) return std::nullopt;
  return download::new_download_item(meta::maven_url(library.url.value_or(endpoints.gameLibraries), *relative),
                                     libraries, std::move(*target), std::nullopt, std::nullopt);
}

}  // namespace

fs::path version_jar_path(const fs::path& game_folder, const std::string& id) {
  return game_folder / "versions" / id / (id + ".jar");
}

Result<LaunchPlan> plan_version_files(const meta::VersionJson& version, const fs::path& game_folder,
                                      const std::string& vanilla_id, const meta::RuleContext& rules,
                                      const Endpoints& endpoints,
                                      const std::vector<meta::Library>* install_libraries) {
  LaunchPlan plan;
  const auto libraries = game_folder / "libraries";
  for (const auto& library : version.libraries) {
    if (!meta::rules_allow(library.rules, rules)) continue;
    if (auto item = meta::library_download(library, libraries, endpoints.gameLibraries)) {
      // The path is copied before the item is moved into the downloads; the other way round would
      // read a moved-from item.
      plan.classpath.push_back(item->path);
      // A library without an address is expected on disk already (a loader
      // installer puts it there).
      if (!item->url.empty()) plan.downloads.push_back(std::move(*item));
    }
    // Asked apart from the ordinary jar, so a library that offers only natives still counts. A
    // native jar is listed for unpacking and stays off the class path.
    if (auto native = native_download(library, libraries, endpoints)) {
      plan.natives.push_back(
          NativeJar{native->path, library.extract ? library.extract->exclude : std::vector<std::string>{}});
      plan.downloads.push_back(std::move(*native));
    }
  }

  if (!version.downloads) return fail("Version has no client download");
  const auto& client = version.downloads->client;
  // Named after the vanilla id even when the merged version has another: a loader's set-up takes
  // this jar as its input.
  auto client_jar = version_jar_path(game_folder, vanilla_id);
  // The version's id names the folder, and the id comes from a document.
  plan.downloads.push_back(
      download::new_download_item(client.url, game_folder / "versions", client_jar, client.sha1, client.size));
  // The pointer decides, not the list's length: an empty list still selects the loader's jar.
  // Either jar goes last, and Java searches the class path in order, so a library's class is found
  // before one of the same name in the jar.
  if (!install_libraries) {
    plan.classpath.push_back(client_jar);
  } else {
    // These skip the rules check and add no class path entry. One already wanted by the version is
    // listed a second time, as nothing here removes duplicates.
    for (const auto& library : *install_libraries) {
      auto item = meta::library_download(library, libraries, endpoints.gameLibraries);
      if (item && !item->url.empty()) plan.downloads.push_back(std::move(*item));
    }
    plan.classpath.push_back(version_jar_path(game_folder, version.id));
  }

  if (version.logging && version.logging->client) {
    const auto& logging = *version.logging->client;
    // The id is appended to the folder with no safe_join, so it has to be a bare file name first.
    if (is_plain_name(logging.file.id)) {
      auto target = game_folder / "assets" / "log_configs" / logging.file.id;
      auto argument = logging.argument;
      // "-Dlog4j.configurationFile=${path}" gets the full path of the file. This reads the target,
      // so it must come before the target is moved into the download below.
      replace_all(argument, "${path}", target.string());
      plan.logging_argument = std::move(argument);
      plan.downloads.push_back(download::new_download_item(logging.file.url, game_folder / "assets", std::move(target),
                                                           logging.file.sha1, logging.file.size));
    } else {
      // The game still runs, with its own logging: worth a line, not a failure.
      log_line("launch", fmt::format("version {} names its logging file {}, which can't be a file name; the game logs "
                                     "without it",
                                     version.id, logging.file.id));
    }
  }
  return plan;
}

// Expects a plan already made by plan_version_files and adds to its downloads without replacing
// them. With no objects missing, the index id is still recorded.
void add_asset_objects(LaunchPlan& plan, const std::string& index_id, std::vector<download::WantedFile> objects,
                       const fs::path& game_folder, const Endpoints& endpoints) {
  plan.asset_index_id = index_id;
  auto items = meta::asset_object_downloads(std::move(objects), endpoints.gameResources, game_folder);
  plan.downloads.insert(plan.downloads.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
}

}  // namespace launcher::launch
