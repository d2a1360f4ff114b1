#include "server/server_state.h"

namespace launcher::server {
namespace {

struct ClientIdSlot {
  std::mutex mutex;
  std::optional<std::string> id;
};

ClientIdSlot& client_id_slot() {
  static ClientIdSlot slot;
  return slot;
}

}  // namespace

Server::Server(runtime::Runtime& runtime, http::ClientOptions client_options, ServerTimings timings)
    : client_(std::make_shared<http::Client>(runtime, std::move(client_options))), timings_(timings) {}

void Server::set_hooks(BackendHooks hooks) {
  std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

BackendHooks Server::hooks() const {
  std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

CatalogPtr Server::catalog_or_load(const std::function<Catalog()>& load) {
  std::lock_guard lock(catalog_mutex_);
  if (!catalog_) catalog_ = std::make_shared<const Catalog>(load());
  return catalog_;
}

void Server::store_catalog(CatalogPtr catalog) {
  std::lock_guard lock(catalog_mutex_);
  catalog_ = std::move(catalog);
}

std::uint64_t RefreshRounds::ticket() const {
  std::lock_guard lock(mutex_);
  return started_;
}

CatalogPtr RefreshRounds::served_since(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return finished_round_ > ticket ? finished_ : nullptr;
}

std::uint64_t RefreshRounds::begin() {
  std::lock_guard lock(mutex_);
  return ++started_;
}

void RefreshRounds::end(std::uint64_t round, CatalogPtr catalog) {
  std::lock_guard lock(mutex_);
  // Rounds run at once may end out of order: a round that started earlier
  // fetched earlier, and does not stand for a later one.
  if (round < finished_round_) return;
  finished_round_ = round;
  finished_ = std::move(catalog);
}

std::optional<std::string> catalog_client_id() {
  auto& slot = client_id_slot();
  std::lock_guard lock(slot.mutex);
  return slot.id;
}

void set_catalog_client_id(std::optional<std::string> id) {
  auto& slot = client_id_slot();
  std::lock_guard lock(slot.mutex);
  slot.id = std::move(id);
}

}  // namespace launcher::server
