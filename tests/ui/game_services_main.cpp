// The fake game services of the launch tests as a program of their own, for
// the page tests that put the real core behind the pages: prints one JSON
// line ({"url", "overrides"}, or {"error"} without a JDK) and serves until
// its standard input closes.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_game_services.h"

int main() {
  if (!launcher::test::java_tools_available()) {
    std::cout << nlohmann::json{{"error", "no JDK"}}.dump() << std::endl;
    return 0;
  }
  launcher::test::FakeGameServices services;
  std::cout << nlohmann::json{{"url", services.url()}, {"overrides", services.endpoint_overrides()}}.dump()
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
