// From a Forge or NeoForge profile to a read installer: the loader version
// (given, or chosen from the promotions and maven metadata, cached in the
// game folder for offline launches), the installer jar fetched into the
// libraries folder and checked against the SHA-1 its maven publishes, and
// what the installer reader makes of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/endpoints.h"
#include "core/result.h"
#include "http/client.h"
#include "minecraft/forge/forge_install.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::forge {

// The maven's version list: fetched, or from the cache file when the maven
// cannot be reached ("Couldn't reach the loader's maven: {}" without either).
runtime::Task<Result<std::vector<std::string>>> maven_versions(http::Client& client, std::string url,
                                                               std::filesystem::path cache);

// A GET whose answer must have a status of 200 to 299; the body follows. The
// installer is a file; the maven's list and a checksum are documents, which
// have a whole-request limit as well.
runtime::Task<Result<http::BodyStream>> installer_request(http::Client& client, std::string url,
                                                          http::RequestKind kind);
// A document's GET with the body read whole (up to the installer limit).
runtime::Task<Result<std::string>> installer_text(http::Client& client, std::string url);

runtime::Task<Result<ForgeInstaller>> prepare_forge_installer(http::Client& client, Endpoints endpoints,
                                                              std::string game_version,
                                                              std::optional<std::string> loader_version,
                                                              bool neoforge, std::filesystem::path game_folder);

}  // namespace launcher::minecraft::forge
