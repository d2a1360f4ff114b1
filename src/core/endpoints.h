// The base addresses of every outside service the launcher calls, in one
// place. The launcher always uses the defaults; the headless harness reads a
// file (--endpoints) that points them at test servers on 127.0.0.1.
// Subsystems read their addresses with endpoints(app) and never spell a
// service's address themselves.
#pragma once

#include <string>

#include "core/app.h"

namespace launcher {

struct Endpoints {
  std::string backend = "https://api.hearthlode.net";                 // the built-in backend address
  std::string gameMeta = "https://piston-meta.mojang.com";            // version manifest, runtime index
  std::string gameLibraries = "https://libraries.minecraft.net";      // library repository
  std::string gameResources = "https://resources.download.minecraft.net";  // asset objects
  std::string fabricMeta = "https://meta.fabricmc.net";
  std::string quiltMeta = "https://meta.quiltmc.org";
  std::string forgeFiles = "https://files.minecraftforge.net";        // Forge's promotions
  std::string forgeMaven = "https://maven.minecraftforge.net";
  std::string neoforgeMaven = "https://maven.neoforged.net";
  std::string forgeLibrariesMirror = "https://files.minecraftforge.net";  // libraries of Forge before 1.6
  std::string microsoftLogin = "https://login.microsoftonline.com";   // device code and tokens
  std::string xboxUserAuth = "https://user.auth.xboxlive.com";
  std::string xboxXsts = "https://xsts.auth.xboxlive.com";
  std::string minecraftServices = "https://api.minecraftservices.com";
  std::string discordIpcFolder;               // empty: the folders the Discord client uses
  std::string desktopOpener = "xdg-open";     // opens links and folders with the desktop's handler

  bool operator==(const Endpoints&) const = default;
};

// The addresses registered at start-up, or the defaults when none were.
const Endpoints& endpoints(const App& app);

}  // namespace launcher
