// An application with the updates state object and the launch state, the
// process operations recorded instead of done, and a key pair that signs
// bundles.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/events.h"
#include "folder_use/game_folder_use.h"
#include "main/room_hooks.h"
#include "runtime/runtime.h"
#include "server/server_state.h"
#include "support/minisign_signer.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"
#include "updater/updater_startup.h"
#include "updater/updates.h"

namespace launcher::updater::test {

// Where a check from base_config() asks.
inline constexpr const char* kCheckPath = "/api/launcher/update/linux/x86_64/0.1.4";

// What the process operations were asked to do, in order.
struct ProcessLog {
  std::mutex mutex;
  std::vector<std::string> steps;  // "release guard", "exec PATH ARGS..."
  Result<void> exec_result;        // what exec answers
  // What the start check of the new program answers; passes when unset.
  std::function<Result<void>(const std::filesystem::path&, std::string_view version)> start_check;

  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

class UpdaterFixture {
 public:
  // with_server registers the Server state first, as start-up does, so that
  // checks take the held catalog's base, with the start-up's way for a
  // catalog change to start a check.
  explicit UpdaterFixture(UpdaterConfig config = base_config(), bool with_server = false) {
    program_ = dir_ / "hearthlode";
    ProcessHooks hooks{
        .executable = [this]() -> Result<std::filesystem::path> { return program_; },
        .arguments = [] { return std::vector<std::string>{"hearthlode", "--flag"}; },
        .release_instance_guard = [log = log_] { log->add("release guard"); },
        .exec = [log = log_](const std::filesystem::path& program, const std::vector<std::string>& args) {
          std::string step = "exec " + program.string();
          for (const auto& a : args) step += " " + a;
          log->add(step);
          return log->exec_result;
        },
        .start_check = [log = log_](const std::filesystem::path& program, std::string_view version) -> Result<void> {
          return log->start_check ? log->start_check(program, version) : Result<void>{};
        },
    };
    if (with_server) {
      server::BackendHooks wired;
      wired.start_update_check = startup::backend_hooks().start_update_check;
      app_.manage(std::make_shared<server::Server>(runtime_, http::backend_client_options(), server::ServerTimings{},
                                                   std::move(wired)));
    }
    app_.manage(std::make_shared<folder_use::GameFolderUse>());
    register_updates(app_, std::move(config), std::move(hooks));
  }

  // Signed by signer(); the version the probe and the fake releases count from.
  static UpdaterConfig base_config() {
    UpdaterConfig config;
    config.public_key = signer().public_key();
    config.current_version = "0.1.4";
    config.target = "linux";
    config.arch = "x86_64";
    return config;
  }

  // One key pair for the whole test program: making one runs the tool.
  static const launcher::test::MinisignSigner& signer() {
    static launcher::test::MinisignSigner instance;
    return instance;
  }

  const App& app() const { return app_; }
  Updates& updates() const { return app_.state<Updates>(); }
  runtime::Runtime& runtime() { return runtime_; }
  RecordingEventSink& events() { return *events_; }
  ProcessLog& process() { return *log_; }
  const std::filesystem::path& program() const { return program_; }
  const launcher::test::TempDir& dir() const { return dir_; }

  // The update:status payloads sent so far.
  std::vector<nlohmann::json> statuses() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_->named("update:status")) out.push_back(e.payload);
    return out;
  }

 private:
  launcher::test::TempDir dir_;
  std::filesystem::path program_;
  std::shared_ptr<ProcessLog> log_ = std::make_shared<ProcessLog>();
  runtime::Runtime runtime_{2};
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  App app_{runtime_, events_};
};

}  // namespace launcher::updater::test
