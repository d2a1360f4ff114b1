// The fixture of the end-to-end launch tests: the headless harness against
// FakeGameServices, with the calls and event readings the tests share.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_game_services.h"
#include "support/headless_session.h"
#include "support/processes_in_folder.h"
#include "support/temp_home.h"

namespace launcher::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr auto kLaunchWait = std::chrono::seconds(90);

inline json profile(const std::string& id, const std::string& loader) {
  return {{"id", id}, {"name", id}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", loader}};
}

class HeadlessLaunch : public testing::Test {
 protected:
  // The games run in sessions of their own and outlive the harness: whatever
  // still works in this test's folders is ended, however the test ended.
  ~HeadlessLaunch() override {
    session_.reset();
    kill_processes_working_in(home_.root());
  }

  void SetUp() override {
    if (!test::java_tools_available()) GTEST_SKIP() << "no JDK";
  }

  // more_args go to the harness after its --endpoints option.
  HeadlessSession& open(std::vector<std::string> more_args = {}) {
    session_.emplace(HeadlessSession::Options{.loopback_base = services_.url(),
                                              .endpoint_overrides = services_.endpoint_overrides(),
                                              .more_args = std::move(more_args)});
    return *session_;
  }

  json call(const std::string& cmd, const json& args = json::object()) {
    session_->send(++id_, cmd, args);
    auto answer = session_->answer(id_);
    EXPECT_TRUE(answer) << cmd;
    return answer.value_or(json::object());
  }

  // The catalog first: the profiles come with it.
  void sign_in_offline() {
    ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
    ASSERT_EQ(call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"], true);
  }

  // A vanilla profile signed in offline and launched, its game running.
  // Answers the line after its launch:done.
  std::size_t start_vanilla(const std::string& id) {
    services_.set_profiles(json::array({profile(id, "Vanilla")}));
    open();
    sign_in_offline();
    EXPECT_EQ(call("launch_profile", {{"profileId", id}})["value"], nullptr);
    return wait_for("launch:done", 0);
  }

  // The same, quit: everything is installed afterwards. Answers the line
  // after its game:exited.
  std::size_t play_vanilla_once(const std::string& id) {
    const std::size_t done = start_vanilla(id);
    tell_game(id, "quit");
    return wait_for("game:exited", done);
  }

  // The launch and game events from line `from` on, payload with name.
  std::vector<json> launch_events(std::size_t from) const {
    std::vector<json> out;
    const auto& lines = session_->lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      const auto& line = lines[i];
      if (!line.contains("event")) continue;
      const std::string name = line["event"];
      if (name.starts_with("launch:") || name.starts_with("game:")) {
        json event = line["payload"];
        event["event"] = name;
        out.push_back(event);
      }
    }
    return out;
  }

  std::size_t wait_for(const std::string& event, std::size_t from) {
    auto index = session_->event_index(event, from, kLaunchWait);
    EXPECT_TRUE(index) << "no " << event;
    return index ? *index + 1 : session_->lines().size();
  }

  // Waits for the first progress event whose payload passes wanted.
  void wait_for_progress(const std::function<bool(const json&)>& wanted) {
    for (std::size_t from = 0;;) {
      auto next = session_->event_index("launch:progress", from, kLaunchWait);
      ASSERT_TRUE(next) << "no such progress event";
      if (wanted(session_->lines()[*next]["payload"])) return;
      from = *next + 1;
    }
  }

  fs::path game_folder() const { return home_.data_home() / "Hearthlode" / "minecraft"; }
  fs::path instance(const std::string& id) const { return game_folder() / "instances" / id; }
  void tell_game(const std::string& id, const std::string& how) { std::ofstream(instance(id) / how) << "\n"; }

  test::TempHome home_;
  FakeGameServices services_;
  std::optional<HeadlessSession> session_;
  int id_ = 0;
};

// The check and start steps, in order, as "percent detail".
inline std::vector<std::string> steps(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e["event"] == "launch:progress" && e["stage"] != "download")
      out.push_back(std::to_string(e["percent"].get<int>()) + " " + e["detail"].get<std::string>());
  return out;
}

inline std::vector<std::string> log_lines(const fs::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace launcher::test
