// The Server state: the HTTP client for every backend call and the catalog
// held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/guarded.h"
#include "http/client.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"
#include "server/catalog_records.h"

namespace launcher::server {

// Durations of the backend link; tests scale them down.
struct ServerTimings {
  runtime::Duration fetch_timeout = std::chrono::seconds{4};          // one candidate's catalog fetch
  runtime::Duration public_timeout = std::chrono::seconds{10};        // a public GET
  runtime::Duration session_check_timeout = std::chrono::seconds{5};  // the backend's look at a session before a launch
};

// The most bytes kept of a backend body. Whole bodies are held in memory, and
// a catalog is parsed and kept too, so a hostile backend must not choose
// their size.
inline constexpr std::uint64_t kMaxCatalogBytes = std::uint64_t{2} << 20;
// catalog.json holds the same catalog with indentation.
inline constexpr std::uint64_t kMaxCatalogFileBytes = 4 * kMaxCatalogBytes;
inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMaxErrorBodyBytes = std::uint64_t{64} << 10;

// The backend token of a signed-in password account and the generation of
// the sign-in it was read under. A rejection of the token (a 401) may come
// after the player signed out and in again: it then ends nothing, since only
// the sign-in the request was made for may be ended by its answer.
struct SessionToken {
  std::string token;
  std::uint64_t generation = 0;
};

// Calls into the rooms above the backend link, given when its state is made.
struct BackendHooks {
  // Signs the player out when the backend rejects the token of the sign-in
  // of generation (a 401); does nothing when that sign-in has ended since.
  std::function<void(const App&, std::uint64_t generation, const std::string& message)> end_account;
  // The backend token of the signed-in password account, if any.
  std::function<std::optional<SessionToken>(const App&)> session_token;
  // Starts a self-update check, unless one runs, when the catalog's update
  // version changes; the self-update side owns the task.
  std::function<void(const App&)> start_update_check;
};

// Readers share one catalog that nobody changes; a refresh stores a new one.
using CatalogPtr = std::shared_ptr<const Catalog>;

// The most catalog refreshes that fetch at once. Each caller starts a round
// of its own, so that none waits for a round it did not ask for; past this
// many, a caller waits for a turn, and a burst of callers cannot open
// connections without end.
inline constexpr std::size_t kMostRefreshesAtOnce = 4;

// The catalog held in memory and the refresh rounds that replace it. Rounds
// run at once and may end in any order, so which round's catalog is held is
// decided here, under one lock with the catalog itself: the newest word
// stands. A served catalog replaces one served by a round that began before
// it, and any fallback; a fallback replaces a fallback that began before it,
// and a served catalog only when its round began after that catalog came (the
// backend went away since), never one that came while it waited.
class RefreshRounds {
 public:
  struct Round {
    std::uint64_t number = 0;  // rounds in the order they began
    std::uint64_t begun = 0;   // on the rounds' clock of beginnings and ends
  };
  struct Ended {
    // The held catalog once this round ended: its own when it stood, else
    // the one that does.
    CatalogPtr held;
    // When it stood: its place among every catalog stored in this process,
    // so that what follows a stored catalog (files, the client id) can tell
    // an older one's late write from a newer one's.
    std::optional<std::uint64_t> stored;
  };

  // The rounds begun so far; read when a caller comes.
  std::uint64_t ticket() const;
  runtime::Semaphore& turn() { return turn_; }
  // The held catalog when a round that began after the ticket was taken
  // stored it.
  CatalogPtr served_since(std::uint64_t ticket) const;
  Round begin();
  // served: fetched from a backend now, not a fallback.
  Ended end(const Round& round, CatalogPtr catalog, bool served);

  // The held catalog; on first use the slot is filled by load, which runs
  // under the lock so that two first readers load once.
  CatalogPtr held_or_load(const std::function<Catalog()>& load);

  // The store (Ended::stored) a catalog's files were last written for; its
  // lock is held while they are written, so that writes land in turn.
  Guarded<std::uint64_t>& files_written() { return files_written_; }

 private:
  struct Stored {
    std::uint64_t number = 0;
    std::uint64_t ended = 0;
    bool served = false;
  };
  struct Rounds {
    std::uint64_t started = 0;
    std::uint64_t clock = 0;
    CatalogPtr held;
    std::optional<Stored> stored;  // the round whose catalog is held, if one is

    bool stands(const Round& round, bool served) const;
  };

  runtime::Semaphore turn_{kMostRefreshesAtOnce};
  Guarded<Rounds> rounds_;
  Guarded<std::uint64_t> files_written_;
};

class Server {
 public:
  explicit Server(runtime::Runtime& runtime, http::ClientOptions client_options = http::backend_client_options(),
                  ServerTimings timings = {}, BackendHooks hooks = {});

  // Shared by all backend calls and never replaced; fetch tasks keep a handle.
  http::Client& client() const { return *client_; }
  std::shared_ptr<http::Client> shared_client() const { return client_; }
  const ServerTimings& timings() const { return timings_; }

  const BackendHooks& hooks() const { return hooks_; }

  // The held catalog; on first use the slot is filled by load.
  CatalogPtr catalog_or_load(const std::function<Catalog()>& load) { return refresh_rounds_.held_or_load(load); }
  RefreshRounds& refresh_rounds() { return refresh_rounds_; }

 private:
  std::shared_ptr<http::Client> client_;
  ServerTimings timings_;
  const BackendHooks hooks_;
  RefreshRounds refresh_rounds_;
};

}  // namespace launcher::server
