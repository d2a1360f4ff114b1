#include "server/server_state.h"

#include <atomic>

namespace launcher::server {
namespace {

// Stores are counted for the whole process, as the client id slot is one.
std::atomic<std::uint64_t> stores{0};

}  // namespace

Server::Server(runtime::Runtime& runtime, http::ClientOptions client_options, ServerTimings timings,
               BackendHooks hooks)
    : client_(std::make_shared<http::Client>(runtime, std::move(client_options))),
      timings_(timings),
      hooks_(std::move(hooks)) {}

std::uint64_t RefreshRounds::ticket() const {
  return rounds_.with([](const Rounds& rounds) { return rounds.started; });
}

CatalogPtr RefreshRounds::served_since(std::uint64_t ticket) const {
  return rounds_.with([&](const Rounds& rounds) {
    return rounds.stored && rounds.stored->number > ticket ? rounds.held : nullptr;
  });
}

RefreshRounds::Round RefreshRounds::begin() {
  return rounds_.with([](Rounds& rounds) { return Round{++rounds.started, ++rounds.clock}; });
}

bool RefreshRounds::Rounds::stands(const Round& round, bool served) const {
  if (!stored) return true;
  if (served) return !stored->served || round.number > stored->number;
  // A round that began before the held catalog was served has news older
  // than it: its fetches stalled or failed while the backend answered.
  if (stored->served) return stored->ended < round.begun;
  return round.number > stored->number;
}

RefreshRounds::Ended RefreshRounds::end(const Round& round, CatalogPtr catalog, bool served) {
  return rounds_.with([&](Rounds& rounds) -> Ended {
    const auto ended = ++rounds.clock;
    if (!rounds.stands(round, served)) return {rounds.held, std::nullopt};
    rounds.held = std::move(catalog);
    rounds.stored = Stored{round.number, ended, served};
    return {rounds.held, ++stores};
  });
}

CatalogPtr RefreshRounds::held_or_load(const std::function<Catalog()>& load) {
  return rounds_.with([&](Rounds& rounds) {
    if (!rounds.held) rounds.held = std::make_shared<const Catalog>(load());
    return rounds.held;
  });
}

}  // namespace launcher::server
