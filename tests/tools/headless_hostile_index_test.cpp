// Hostile asset indexes through the whole program: each is answered with the
// strict reader's own words, or read and planned, and none holds the launch
// up: each costs a second or so to read (twice where the quick scan gives it
// back), where a read gone quadratic would take minutes.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "minecraft/meta/asset_index.h"
#include "support/fake_game_services.h"
#include "support/headless_session.h"
#include "support/temp_home.h"
#include "support/time_bound.h"

namespace launcher::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string object_hash(int i) { return fmt::format("{:040x}", static_cast<unsigned>(i) * 2654435761u); }

// An index of `count` objects whose text ends with `tail` in place of the
// closing brackets.
std::string hostile_index(int count, std::string_view tail = "}}") {
  std::string out = R"({"objects":{)";
  for (int i = 0; i < count; ++i)
    out += fmt::format(R"({}"minecraft/sounds/thing_{}.ogg":{{"hash":"{}","size":{}}})", i ? "," : "", i, object_hash(i),
                       1000 + i);
  out += tail;
  return out;
}

struct Hostile {
  const char* what;
  std::string index;
  std::string error;  // how the failure ends; empty where the index is read and its objects wanted
};

// What a launch said first, and after how long.
struct Outcome {
  std::string error;
  bool downloading = false;
  std::chrono::milliseconds took{};
};

Outcome launch_with(const std::string& index) {
  TempHome home;
  FakeGameServices services;
  services.set_profiles(json::array(
      {{{"id", "survival"}, {"name", "survival"}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", "Vanilla"}}}));
  services.set_asset_index(index);
  // The objects never come: a launch that read its index stays in its downloads.
  services.slow_down("/resources/", 600'000ms);
  HeadlessSession session({.loopback_base = services.url(), .endpoint_overrides = services.endpoint_overrides()});
  session.send(1, "get_catalog");
  EXPECT_TRUE(session.answer(1));
  session.send(2, "login_offline", {{"username", "Steve"}, {"remember", false}});
  EXPECT_TRUE(session.answer(2));
  const auto started = std::chrono::steady_clock::now();
  session.send(3, "launch_profile", {{"profileId", "survival"}});
  Outcome outcome;
  for (std::size_t from = 0;;) {
    const auto failed = session.event_index("launch:failed", from, 0ms);
    if (failed) {
      outcome.error = session.lines()[*failed]["payload"]["error"];
      break;
    }
    const auto progress = session.event_index("launch:progress", from, 100ms);
    if (progress) {
      from = *progress + 1;
      if (session.lines()[*progress]["payload"]["stage"] == "download") {
        outcome.downloading = true;
        break;
      }
    }
    if (std::chrono::steady_clock::now() - started > 90s) break;
  }
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  session.send(4, "cancel_launch");
  (void)session.answer(4);
  return outcome;
}

TEST(HeadlessHostileIndex, EachIsAnsweredWithTheReadersWordsOrRead) {
  if (!java_tools_available()) GTEST_SKIP() << "no JDK";
  constexpr int kMany = static_cast<int>(minecraft::meta::kAssetObjectLimit);
  const std::string big_string(16 << 20, 'a');
  const Hostile cases[] = {
      {"as many objects as allowed", hostile_index(kMany), ""},
      {"as many objects, a byte too many at the end", hostile_index(kMany, "}}x"), "trailing characters at line 1 column"},
      {"as many objects, a number only nlohmann reads at the end",
       hostile_index(kMany - 1, R"(,"z":{"hash":"00","size":1,"q":1e-400}}})"), ""},
      {"as many objects, unclosed", hostile_index(kMany, "}"), "expected '}' at line 1 column"},
      {"invalid UTF-8 in a key", hostile_index(10, ",\"z\xFF\":{\"hash\":\"00\",\"size\":1}}}"),
       "ill-formed UTF-8 byte at line 1 column"},
      {"16 MiB of one string", hostile_index(1, R"(},"x":")" + big_string + "\"}"), ""},
      {"16 MiB of one string, unclosed", hostile_index(1, R"(},"x":")" + big_string), "missing closing quote at line 1 column"},
      {"nested far past the limit", hostile_index(1, R"(},"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"),
       "recursion limit exceeded at line 1 column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = launch_with(c.index);
    EXPECT_LT(outcome.took, time_bound(20s));
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.downloading) << outcome.error;
    } else {
      EXPECT_TRUE(outcome.error.starts_with("Bad metadata from 127.0.0.1:")) << outcome.error;
      EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    }
  }
}

}  // namespace
}  // namespace launcher::test
