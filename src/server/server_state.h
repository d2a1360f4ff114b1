// The Server state: the HTTP client for every backend call and the catalog
// held in memory, plus the Microsoft sign-in client id that the last catalog
// refresh announced.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app.h"
#include "http/client.h"
#include "runtime/runtime.h"
#include "server/catalog_records.h"

namespace launcher::server {

using namespace std::chrono_literals;

// Durations of the backend link; tests scale them down.
struct ServerTimings {
  runtime::Duration fetch_timeout = 4s;    // one candidate's catalog fetch
  runtime::Duration public_timeout = 10s;  // a public GET
  runtime::Duration session_check_timeout = 5s;  // the backend's look at a session before a launch
};

// Calls into neighbours that are wired at start-up.
struct BackendHooks {
  // Signs the player out when the backend rejects the session (a 401).
  std::function<void(const App&, const std::string& message)> end_account;
  // The backend token of the signed-in password account, if any.
  std::function<std::optional<std::string>(const App&)> server_token;
  // A self-update check, started as a task of its own when the catalog's
  // update version changes.
  std::function<runtime::Task<void>(App)> check_for_update;
};

class Server {
 public:
  explicit Server(runtime::Runtime& runtime, http::ClientOptions client_options = http::backend_client_options(),
                  ServerTimings timings = {});

  // Shared by all backend calls and never replaced; fetch tasks keep a handle.
  http::Client& client() const { return *client_; }
  std::shared_ptr<http::Client> shared_client() const { return client_; }
  const ServerTimings& timings() const { return timings_; }

  void set_hooks(BackendHooks hooks);
  BackendHooks hooks() const;

  // A copy of the held catalog; on first use the slot is filled by load,
  // which runs under the lock so that two first readers load once.
  Catalog catalog_or_load(const std::function<Catalog()>& load);
  void store_catalog(Catalog catalog);

 private:
  std::shared_ptr<http::Client> client_;
  ServerTimings timings_;
  mutable std::mutex hooks_mutex_;
  BackendHooks hooks_;
  std::mutex catalog_mutex_;
  std::optional<Catalog> catalog_;
};

// The Microsoft sign-in client id that the last finished catalog refresh
// stored; read by the Microsoft sign-in before its environment variable.
std::optional<std::string> catalog_client_id();
void set_catalog_client_id(std::optional<std::string> id);

}  // namespace launcher::server
