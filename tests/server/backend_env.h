// A running application core with only what the backend link needs: a
// runtime, the Server state with time scaled down, endpoints that name the
// test's fake backend, a fresh data folder, and hooks that record what the
// backend link asked of its neighbours (or the launcher's own, given).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/endpoints.h"
#include "core/events.h"
#include "folders/data_folder.h"
#include "platform/whole_file.h"
#include "records/record_file.h"
#include "runtime/runtime.h"
#include "server/backend_addresses.h"
#include "server/server_state.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"
#include "updater/update_check.h"
#include "updater/updates.h"

namespace launcher::server::test {

// An address on which nothing listens: connections are refused at once.
inline const std::string kDeadBase = "http://127.0.0.1:1";

inline http::ClientOptions fast_client_options() {
  auto options = http::backend_client_options();
  options.connect_timeout = std::chrono::milliseconds{500};
  options.total_timeout = std::chrono::milliseconds{1500};
  return options;
}

// Short enough that a test of a stalled backend waits little. A catalog
// fetch gets a second: a live fake's catalog must come within it while a
// two-core machine runs two tests at once (a third of a second was not).
inline ServerTimings fast_timings() {
  using namespace std::chrono_literals;
  return {.fetch_timeout = 1s, .public_timeout = 700ms, .session_check_timeout = 700ms};
}

// A catalog text as the backend sends it.
inline std::string catalog_text(nlohmann::json members) {
  if (!members.contains("name")) members["name"] = "Test backend";
  return members.dump();
}

inline launcher::test::Reply catalog_reply(nlohmann::json members) {
  return launcher::test::Reply::text(200, catalog_text(std::move(members)), "application/json");
}

class BackendEnv {
 public:
  explicit BackendEnv(std::string backend = kDeadBase, ServerTimings timings = fast_timings(),
                      http::ClientOptions client = fast_client_options(),
                      std::optional<BackendHooks> wired = std::nullopt) {
    Endpoints addresses;
    addresses.backend = std::move(backend);
    app.manage(std::make_shared<Endpoints>(addresses));
    // Self-update configured and waiting, so that a catalog change may start a check.
    auto updates = std::make_shared<updater::Updates>();
    app.manage(updates);
    updater::set_update_status(*updates, app, updater::UpdateStatus::idle());
    BackendHooks hooks;
    hooks.end_account = [this](const App&, std::uint64_t, const std::string& message) {
      std::lock_guard lock(mutex_);
      ended_.push_back(message);
    };
    hooks.session_token = [this](const App&) {
      std::lock_guard lock(mutex_);
      return token_ ? std::optional(SessionToken{*token_, sign_ins_}) : std::nullopt;
    };
    hooks.start_update_check = updater::start_update_check;
    server = std::make_shared<Server>(rt, std::move(client), timings, wired ? std::move(*wired) : std::move(hooks));
    app.manage(server);
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return launcher::test::block_on(rt, std::move(task));
  }

  std::filesystem::path data_file(std::string_view name) const { return *folders::data_file_path(name); }

  std::optional<std::string> read_data_file(std::string_view name) const {
    return records::read_file_bytes(data_file(name));
  }

  void write_data_file(std::string_view name, std::string_view text) const {
    ASSERT_TRUE(platform::write_file_atomic(data_file(name), text).has_value());
  }

  void remember_addresses(Known known) const { ASSERT_TRUE(write_known(data_file("server.json"), known).has_value()); }

  void sign_in(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    ++sign_ins_;
  }

  void sign_out() {
    std::lock_guard lock(mutex_);
    token_.reset();
  }

  std::vector<std::string> ended_accounts() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  launcher::test::TempHome home;
  runtime::Runtime rt{2};
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  App app{rt, events};
  std::shared_ptr<Server> server;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ended_;
  std::optional<std::string> token_;
  std::uint64_t sign_ins_ = 0;
};

}  // namespace launcher::server::test
