#include "server/server_state.h"

#include <atomic>

namespace launcher::server {
namespace {

struct ClientIdSlot {
  std::mutex mutex;
  std::optional<std::string> id;
  std::uint64_t stored = 0;
};

// Stores are counted for the whole process, as the client id slot is one.
std::atomic<std::uint64_t> stores{0};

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

std::uint64_t RefreshRounds::ticket() const {
  std::lock_guard lock(mutex_);
  return started_;
}

CatalogPtr RefreshRounds::served_since(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return stored_ && stored_->number > ticket ? held_ : nullptr;
}

RefreshRounds::Round RefreshRounds::begin() {
  std::lock_guard lock(mutex_);
  return {++started_, ++clock_};
}

bool RefreshRounds::stands(const Round& round, bool served) const {
  if (!stored_) return true;
  if (served) return !stored_->served || round.number > stored_->number;
  // A round that began before the held catalog was served has news older
  // than it: its fetches stalled or failed while the backend answered.
  if (stored_->served) return stored_->ended < round.begun;
  return round.number > stored_->number;
}

RefreshRounds::Ended RefreshRounds::end(const Round& round, CatalogPtr catalog, bool served) {
  std::lock_guard lock(mutex_);
  const auto ended = ++clock_;
  if (!stands(round, served)) return {held_, std::nullopt};
  held_ = std::move(catalog);
  stored_ = Stored{round.number, ended, served};
  return {held_, ++stores};
}

CatalogPtr RefreshRounds::held_or_load(const std::function<Catalog()>& load) {
  std::lock_guard lock(mutex_);
  if (!held_) held_ = std::make_shared<const Catalog>(load());
  return held_;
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

void set_catalog_client_id(std::optional<std::string> id, std::uint64_t stored) {
  auto& slot = client_id_slot();
  std::lock_guard lock(slot.mutex);
  if (stored < slot.stored) return;
  slot.stored = stored;
  slot.id = std::move(id);
}

}  // namespace launcher::server
