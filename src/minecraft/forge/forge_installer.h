// Reading a Forge or NeoForge installer jar without running it: the
// libraries it carries are unpacked into the libraries folder, and the
// loader's version document (with an install plan for the current form) is
// handed back.
#pragma once

#include <filesystem>
#include <string>

#include "core/endpoints.h"
#include "core/result.h"
#include "minecraft/forge/forge_install.h"

namespace launcher::minecraft::forge {

// Where the libraries of a legacy installer's version document come from:
// those hosted under the Forge project's domain from the Forge maven, those
// without an address from the game publisher's library host.
struct LegacyLibraryHosts {
  std::string forge_domain = "minecraftforge.net";
  std::string forge_maven;     // ends in "/"
  std::string game_libraries;  // ends in "/"
};

LegacyLibraryHosts legacy_library_hosts(const Endpoints& endpoints);

// Blocking file and archive work: run it on the blocking pool.
Result<ForgeInstaller> read_forge_installer(const std::filesystem::path& installer,
                                            const std::filesystem::path& libraries_folder,
                                            const std::string& game_version, bool neoforge,
                                            const LegacyLibraryHosts& hosts);

}  // namespace launcher::minecraft::forge
