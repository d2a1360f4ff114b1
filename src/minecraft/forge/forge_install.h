// What a Forge or NeoForge installer of the current form asks of the
// player's machine: its install profile as written in the installer, and the
// install plan the launch keeps from it (the client side only).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "minecraft/meta/library.h"
#include "minecraft/meta/version_json.h"
#include "records/record.h"

namespace launcher::minecraft::forge {

// One data value of the install profile; the server side is not read.
struct Sides {
  std::string client;
};

// One step the installer runs: a Java program named by maven coordinate.
struct Processor {
  std::string jar;
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;  // expandable path -> expandable SHA-1
  std::optional<std::vector<std::string>> sides;  // none: every side
  bool operator==(const Processor&) const = default;
};

// "install_profile.json" of a current-form installer.
struct ModernProfile {
  std::string json;  // the installer entry holding the loader's version document
  std::vector<nlohmann::json> libraries;
  std::map<std::string, Sides> data;
  std::vector<Processor> processors;
};

struct ForgeInstall {
  std::filesystem::path installer;
  std::string game_version;
  std::vector<meta::Library> libraries;
  std::vector<Processor> processors;  // client side only, in the profile's order
  std::map<std::string, std::string> data;  // name -> client value
  bool neoforge = false;
  bool operator==(const ForgeInstall&) const = default;
};

// What an installer gives the launch: the loader's version document, and an
// install plan for the current form (none for the legacy form).
struct ForgeInstaller {
  meta::VersionJson version;
  std::optional<ForgeInstall> install;
};

// The processors whose sides are absent or name "client", in order.
std::vector<Processor> keep_client_processors(std::vector<Processor> processors);

// A copy the processors step can work on while the launch keeps its own.
ForgeInstall clone_forge_install(const ForgeInstall& plan);

// "Forge" or "NeoForge".
const char* loader_display_name(bool neoforge);

}  // namespace launcher::minecraft::forge

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::forge::Sides> = [] {
  using minecraft::forge::Sides;
  return record<Sides>("Sides", required("client", &Sides::client)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::forge::Processor> = [] {
  using minecraft::forge::Processor;
  return record<Processor>("Processor", required("jar", &Processor::jar), member("classpath", &Processor::classpath),
                           member("args", &Processor::args), member("outputs", &Processor::outputs),
                           member("sides", &Processor::sides))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::forge::ModernProfile> = [] {
  using minecraft::forge::ModernProfile;
  return record<ModernProfile>("ModernProfile", required("json", &ModernProfile::json),
                               member("libraries", &ModernProfile::libraries), member("data", &ModernProfile::data),
                               member("processors", &ModernProfile::processors))
      .object_only();
}();

}  // namespace launcher::records
