// The Server state: the HTTP client for every backend call and the catalog
// held in memory, plus the Microsoft sign-in client id that the last catalog
// refresh announced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app.h"
#include "http/client.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"
#include "server/catalog_records.h"

namespace launcher::server {

using namespace std::chrono_literals;

// Durations of the backend link; tests scale them down.
struct ServerTimings {
  runtime::Duration fetch_timeout = 4s;    // one candidate's catalog fetch
  runtime::Duration public_timeout = 10s;  // a public GET
  runtime::Duration session_check_timeout = 5s;  // the backend's look at a session before a launch
};

// The most bytes kept of a backend body. Whole bodies are held in memory, and
// a catalog is parsed and kept too, so a hostile backend must not choose
// their size.
inline constexpr std::uint64_t kMaxCatalogBytes = std::uint64_t{2} << 20;
// catalog.json holds the same catalog with indentation.
inline constexpr std::uint64_t kMaxCatalogFileBytes = 4 * kMaxCatalogBytes;
inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMaxErrorBodyBytes = std::uint64_t{64} << 10;

// Calls into neighbours that are wired at start-up.
struct BackendHooks {
  // Signs the player out when the backend rejects the session (a 401).
  std::function<void(const App&, const std::string& message)> end_account;
  // The backend token of the signed-in password account, if any.
  std::function<std::optional<std::string>(const App&)> server_token;
  // Starts a self-update check, unless one runs, when the catalog's update
  // version changes; the self-update side owns the task.
  std::function<void(const App&)> start_update_check;
};

// Readers share one catalog that nobody changes; a refresh stores a new one.
using CatalogPtr = std::shared_ptr<const Catalog>;

// Numbers the catalog refreshes, which run one at a time, so that a caller
// who waited for its turn can take a round that started after it came.
class RefreshRounds {
 public:
  // The rounds started so far; read when a caller comes.
  std::uint64_t ticket() const;
  runtime::Semaphore& turn() { return turn_; }
  // The catalog of the last finished round when that round started after
  // the ticket was taken.
  CatalogPtr served_since(std::uint64_t ticket) const;
  std::uint64_t begin();
  void end(std::uint64_t round, CatalogPtr catalog);

 private:
  runtime::Semaphore turn_{1};
  mutable std::mutex mutex_;
  std::uint64_t started_ = 0;
  std::uint64_t finished_round_ = 0;
  CatalogPtr finished_;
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

  // The held catalog; on first use the slot is filled by load, which runs
  // under the lock so that two first readers load once.
  CatalogPtr catalog_or_load(const std::function<Catalog()>& load);
  void store_catalog(CatalogPtr catalog);
  RefreshRounds& refresh_rounds() { return refresh_rounds_; }

 private:
  std::shared_ptr<http::Client> client_;
  ServerTimings timings_;
  mutable std::mutex hooks_mutex_;
  BackendHooks hooks_;
  std::mutex catalog_mutex_;
  CatalogPtr catalog_;
  RefreshRounds refresh_rounds_;
};

// The Microsoft sign-in client id that the last finished catalog refresh
// stored; read by the Microsoft sign-in before its environment variable.
std::optional<std::string> catalog_client_id();
void set_catalog_client_id(std::optional<std::string> id);

}  // namespace launcher::server
