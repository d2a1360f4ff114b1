/*
 * Takes a profile from loader choice to parsed installer in one chain of coroutines. The loader's
 * repository layout is fixed first, then a version is chosen, and that version yields both the
 * jar's path under the libraries folder and its download address. A jar missing at that path is
 * fetched, compared with its checksum and written there, and the path is then read on the blocking
 * pool. Version lists and promotions keep copies under the game's versions folder. Errors travel
 * back through the chain as results, so the first failing step ends it.
 */
#include "minecraft/forge/prepare_forge_installer.h"

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "core/utf8.h"
#include "minecraft/forge/forge_installer.h"
#include "minecraft/forge/forge_versions.h"
#include "minecraft/forge/installer_archive.h"
#include "minecraft/meta/library.h"
#include "minecraft/meta/metadata_cache.h"
#include "minecraft/meta/version_json.h"
#include "platform/file_beneath.h"
#include "platform/whole_file.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;

namespace {

// base and group are joined as plain text to form addresses, so base has to carry the trailing
// slash and group must not begin or end with one. group also contains the artifact as its last
// folder, while coordinate_group leaves it out, because a Maven coordinate names the artifact
// separately.
struct LoaderMaven {
  std::string base;      // ends in "/"
  std::string group;     // as folders
  std::string artifact;  // "forge" or "neoforge"
  std::string coordinate_group;
  std::string cache_name;
};

LoaderMaven loader_maven(const Endpoints& endpoints, bool neoforge) {
  if (neoforge)
    return {endpoints.neoforgeMaven + "/releases/", "net/neoforged/neoforge", "neoforge", "net.neoforged",
            "neoforge-maven-metadata.xml"};
  return {endpoints.forgeMaven + "/", "net/minecraftforge/forge", "forge", "net.minecraftforge",
          "forge-maven-metadata.xml"};
}

// Three routes lead to a version. A given NeoForge version is checked and returned without a
// request. A given Forge version is only a build, still to be matched against the maven's list,
// and without one the promotions supply that build. NeoForge without a given version goes straight
// to the list. The reference parameters must outlive the awaits, which the awaiting caller's frame
// ensures.
runtime::Task<Result<std::string>> choose_version(http::Client& client, const Endpoints& endpoints,
                                                  const LoaderMaven& maven, const fs::path& game_folder,
                                                  const std::string& game_version,
                                                  std::optional<std::string> loader_version, bool neoforge) {
  if (neoforge && loader_version) {
    // Taken as it stands, it goes into the installer's address and path.
    auto checked = meta::check_version_id("This profile", *loader_version);
    if (!checked) co_return fail(std::move(checked).error());
    co_return std::move(*loader_version);
  }
  // Stays empty only for NeoForge without a given version, and that route returns before build is
  // read.
  std::string build;
  if (loader_version) {
    build = std::move(*loader_version);
  } else if (!neoforge) {
    auto load = meta::load_metadata<Promotions>(client, endpoints.forgeFiles + "/" + maven.group + "/promotions_slim.json",
                                                std::nullopt,
                                                {game_folder / "versions", game_folder / "versions" / "forge-promotions.json"},
                                                &read_promotions);
    auto promotions = co_await std::move(load);
    if (!promotions) co_return fail(std::move(promotions).error());
    // A promotions answer without a usable build for this game version ends the choice here,
    // before the maven's list is requested.
    auto promoted = promoted_forge_build(*promotions, game_version);
    if (!promoted) co_return promoted;
    build = std::move(*promoted);
  }
  auto list = maven_versions(client, fmt::format("{}{}/maven-metadata.xml", maven.base, maven.group),
                             game_folder / "versions" / maven.cache_name);
  auto versions = co_await std::move(list);
  if (!versions) co_return fail(std::move(versions).error());
  if (neoforge) co_return pick_neoforge_version(*versions, game_version);
  co_return find_forge_version(*versions, game_version, build);
}

// The first word of a published checksum, when it is a SHA-1's length;
// anything else published there means the installer goes unchecked.
std::optional<std::string> published_sha1(const Result<std::string>& answer) {
  // A failed request and a body that isn't UTF-8 both count as no published checksum, so neither
  // ends the download with an error.
  if (!answer || !is_valid_utf8(*answer)) return std::nullopt;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::string_view text = *answer;
  const auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  // Checksum files may carry a file name after the digest: "<40 digits>  forge.jar" is cut at the
  // first space. With no space after the word, find_first_of gives npos and substr keeps the whole
  // rest.
  text = text.substr(0, text.find_first_of(kSpace));
  // A SHA-1 is 20 bytes, hence 40 hexadecimal digits. Only the length is tested here, not the
  // characters.
  if (text.size() != 40) return std::nullopt;
  return std::string(text);
}

// Holds the whole jar in memory and compares it before anything is written. That order matters:
// prepare_forge_installer skips the download once a file exists at target, so a mismatched body
// must not reach that path.
runtime::Task<Result<void>> download_installer(http::Client& client, std::string url, fs::path libraries,
                                               fs::path target, bool neoforge) {
  const char* name = loader_display_name(neoforge);
  // url is copied into this call, not moved, because the checksum's address is built from it
  // afterwards.
  auto fetch = installer_request(client, url, http::RequestKind::file);
  auto opened = co_await std::move(fetch);
  if (!opened) co_return fail(fmt::format("Couldn't download {}: {}", name, opened.error()));
  // A body that breaks off is the client's own failure, without the prefix.
  auto body = co_await http::read_body(*opened, kInstallerLimit);
  if (!body) co_return fail(std::move(body).error());
  auto fetch_sum = installer_text(client, url + ".sha1");
  auto sum = co_await std::move(fetch_sum);
  if (auto expected = published_sha1(sum); expected && meta::sha1_hex(*body) != *expected)
    co_return fail(fmt::format("The {} installer didn't match its checksum", name));
  // The closure owns the paths and the body, so the write on the blocking pool needs nothing from
  // this coroutine's locals. body must not be used after this point.
  auto write = [libraries = std::move(libraries), target = std::move(target), body = std::move(*body)] {
    return platform::write_file_beneath(libraries, target, body);
  };
  co_return co_await runtime::run_blocking(std::move(write));
}

}  // namespace

// Only a request that fails to open, a refused status included, falls back to the cache. A body
// that breaks off after a good status is returned as an error instead.
runtime::Task<Result<std::vector<std::string>>> maven_versions(http::Client& client, std::string url,
                                                               fs::path cache) {
  auto fetch = installer_request(client, url, http::RequestKind::document);
  auto opened = co_await std::move(fetch);
  if (!opened) {
    auto read = [cache] { return platform::read_file_bytes(cache, meta::kMetadataLimit); };
    auto cached = co_await runtime::run_blocking(std::move(read));
    // The message carries the request's error, not the cache's: a missing cache is normal on a
    // first launch, and the network failure is what the player can act on.
    if (!cached) co_return fail(fmt::format("Couldn't reach the loader's maven: {}", opened.error()));
    co_return maven_version_list(*cached);
  }
  auto answer = co_await http::read_body(*opened, kInstallerLimit);
  if (!answer) co_return fail(std::move(answer).error());
  // Parsed before the next statement moves the bytes out of answer; swapping the two would parse a
  // moved-from string.
  auto list = maven_version_list(*answer);
  // The cache's name is the launcher's own, in a folder of its own.
  auto write = [cache = std::move(cache), bytes = std::move(*answer)] {
    // A failed cache write is logged and goes no further, so the fetched list is still returned.
    // The cache's own folder serves as the root that the write must stay beneath.
    log_if_failed("forge", platform::write_file_beneath(cache.parent_path(), cache, bytes));
  };
  co_await runtime::run_blocking(std::move(write));
  co_return list;
}

runtime::Task<Result<http::BodyStream>> installer_request(http::Client& client, std::string url,
                                                          http::RequestKind kind) {
  // url is copied here because the status message below still quotes it.
  http::Request request{.url = url, .kind = kind};
  auto open = client.open(std::move(request));
  auto answer = co_await std::move(open);
  if (!answer) co_return fail(std::move(answer).error());
  if (auto status = answer->error_for_status(); !status) co_return fail(std::move(status).error());
  // Catches what error_for_status lets through outside the 2xx range, for instance a 304, whose
  // body would not be the requested content.
  if (answer->status() < 200 || answer->status() > 299)
    co_return fail(fmt::format("HTTP status {} for url ({})", answer->status(), bounded_text(url, kAddressChars)));
  co_return std::move(*answer);
}

runtime::Task<Result<std::string>> installer_text(http::Client& client, std::string url) {
  auto fetch = installer_request(client, std::move(url), http::RequestKind::document);
  auto opened = co_await std::move(fetch);
  if (!opened) co_return fail(std::move(opened).error());
  co_return co_await http::read_body(*opened, kInstallerLimit);
}

runtime::Task<Result<ForgeInstaller>> prepare_forge_installer(http::Client& client, Endpoints endpoints,
                                                              std::string game_version,
                                                              std::optional<std::string> loader_version,
                                                              bool neoforge, fs::path game_folder) {
  // maven, endpoints and game_version are lent to choose_version by reference, so they have to
  // stay in this frame until its await is over.
  const auto maven = loader_maven(endpoints, neoforge);
  auto choose = choose_version(client, endpoints, maven, game_folder, game_version, std::move(loader_version),
                               neoforge);
  auto chosen = co_await std::move(choose);
  if (!chosen) co_return fail(std::move(chosen).error());
  // Refers into chosen, which must therefore stay unmoved for the rest of the function.
  const std::string& version = *chosen;

  const fs::path libraries = game_folder / "libraries";
  auto relative = meta::maven_path(fmt::format("{}:{}:{}:installer", maven.coordinate_group, maven.artifact, version));
  // A version that forms no coordinate and one whose path safe_join refuses both end as an empty
  // optional, and so share one message.
  auto installer = relative ? safe_join(libraries, *relative) : std::nullopt;
  if (!installer) co_return fail("Bad loader version");

  std::error_code ec;
  // With an error code, exists returns false instead of throwing, so a path that cannot be
  // examined leads to a download attempt.
  if (!fs::exists(*installer, ec)) {
    // For Forge version 1.20.1-47.2.0 this gives base, then
    // net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.
    auto url = fmt::format("{}{}/{}/{}-{}-installer.jar", maven.base, maven.group, version, maven.artifact, version);
    auto download = download_installer(client, std::move(url), libraries, *installer, neoforge);
    auto downloaded = co_await std::move(download);
    if (!downloaded) co_return fail(std::move(downloaded).error());
  }

  auto read = [installer = *installer, libraries, game_version, neoforge,
               hosts = legacy_library_hosts(endpoints)] {
    return read_forge_installer(installer, libraries, game_version, neoforge, hosts);
  };
  auto installer_read = co_await runtime::run_blocking(std::move(read));
  // The id comes out of the installer that was read, not from the version chosen above, so it gets
  // a check of its own. A failed read skips this and is returned unchanged.
  if (installer_read) {
    auto checked = meta::check_version_id(fmt::format("The {} installer", loader_display_name(neoforge)),
                                          installer_read->version.id);
    if (!checked) co_return fail(std::move(checked).error());
  }
  co_return installer_read;
}

}  // namespace launcher::minecraft::forge
