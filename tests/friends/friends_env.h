// The friends side over a fake friends service: a runtime, the Server state
// holding a catalog whose base is the fake, hooks standing for the accounts
// (a token, and a forced sign-out that resets the friends side as the
// accounts do), and Friends with time scaled down.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/endpoints.h"
#include "core/events.h"
#include "friends/friends.h"
#include "friends/friends_lifecycle.h"
#include "runtime/runtime.h"
#include "server/server_state.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/held_catalog.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::friends::test {

// One unit stands for one second of the real schedule.
inline constexpr runtime::Duration kUnit = std::chrono::milliseconds{20};

inline FriendsTimings fast_timings() {
  return {.heartbeat = 20 * kUnit,
          .connect_timeout = std::chrono::seconds{1},
          .request_timeout = 10 * kUnit,
          .first_retry = kUnit,
          .longest_retry = 30 * kUnit,
          // Every change told at once, so that a test sees one friends:state
          // per change; the tests of bursts set an interval of their own.
          .state_interval = runtime::Duration::zero()};
}

class FriendsEnv {
 public:
  explicit FriendsEnv(std::optional<std::string> base, FriendsOptions options = {.timings = fast_timings()},
                      FriendsHooks friends_hooks = {}) {
    Endpoints addresses;
    addresses.backend = base.value_or("http://127.0.0.1:1");
    app.manage(std::make_shared<Endpoints>(addresses));
    server::BackendHooks hooks;
    hooks.session_token = [this](const App&) {
      std::lock_guard lock(mutex_);
      return token_ ? std::optional(server::SessionToken{*token_, sign_ins_}) : std::nullopt;
    };
    // As the accounts do: a refusal ends only the sign-in it was made for.
    hooks.end_account = [this](const App& app, std::uint64_t generation, const std::string& message) {
      {
        std::lock_guard lock(mutex_);
        if (generation != sign_ins_ || !token_) return;
      }
      reset_friends(app.state<Friends>(), app);
      std::lock_guard lock(mutex_);
      ended_.push_back(message);
      token_.reset();
    };
    server = std::make_shared<server::Server>(rt, http::backend_client_options(), server::ServerTimings{},
                                              std::move(hooks));
    app.manage(server);
    server::Catalog catalog;
    catalog.name = "Hearthlode";
    catalog.base = base;
    catalog.source = "server";
    launcher::test::hold_catalog(*server, std::move(catalog));
    register_friends(app, std::move(friends_hooks), std::move(options));
  }
  ~FriendsEnv() {
    auto& state = friends();
    reset_friends(state, app);
    // The tasks use the hooks above, which use this object's members: they
    // end before any member goes.
    rt.shutdown();
  }

  Friends& friends() { return app.state<Friends>(); }

  void sign_in(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    ++sign_ins_;
  }

  std::vector<std::string> ended_accounts() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }


  template <class T>
  T run(runtime::Task<T> task) {
    return launcher::test::block_on(rt, std::move(task));
  }

  launcher::test::TempHome home;
  runtime::Runtime rt{2};
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  App app{rt, events};
  std::shared_ptr<server::Server> server;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::uint64_t sign_ins_ = 0;
  std::vector<std::string> ended_;
};

}  // namespace launcher::friends::test
