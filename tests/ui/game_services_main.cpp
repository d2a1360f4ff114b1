// The fake game services of the launch tests as a program of their own, for
// the page tests that put the real core behind the pages: prints one JSON
// line ({"url", "overrides"}, or {"error"} without a JDK) and serves until
// its standard input closes.
//
//   hearthlode_game_services [--profile ID] [--asset-objects N] [--stall-assets]
//
// --profile puts a vanilla profile of that id in the catalog;
// --asset-objects serves an index of N objects whose bodies are their
// numbers (a flood of objects); --stall-assets holds every object's answer
// back for ten minutes, so a launch stays in its downloads.
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/fake_game_services.h"

int main(int argc, char** argv) {
  if (!launcher::test::java_tools_available()) {
    std::cout << nlohmann::json{{"error", "no JDK"}}.dump() << std::endl;
    return 0;
  }
  launcher::test::FakeGameOptions options;
  bool stall_assets = false;
  std::string profile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--asset-objects" && i + 1 < argc) {
      options.asset_objects = std::stoi(argv[++i]);
      options.small_assets = true;
    } else if (arg == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (arg == "--stall-assets") {
      stall_assets = true;
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  launcher::test::FakeGameServices services(options);
  if (!profile.empty())
    services.set_profiles(nlohmann::json::array({{{"id", profile},
                                                  {"name", profile},
                                                  {"gameVersion", launcher::test::FakeGameServices::kGameVersion},
                                                  {"loader", "Vanilla"}}}));
  if (stall_assets) services.slow_down("/resources/", launcher::test::Millis(600'000));
  std::cout << nlohmann::json{{"url", services.url()}, {"overrides", services.endpoint_overrides()}}.dump()
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
