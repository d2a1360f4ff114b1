/*
 * Keeps one client id for the whole process in a Guarded slot that readers copy from.
 */
#include "server/catalog_client_id.h"

#include "core/guarded.h"

namespace launcher::server {
namespace {

struct ClientId {
  std::optional<std::string> id;
  std::uint64_t stored = 0;
};

Guarded<ClientId>& client_id_slot() {
  static Guarded<ClientId> slot;
  return slot;
}

}  // namespace

std::optional<std::string> catalog_client_id() {
  return client_id_slot().with([](const ClientId& slot) { return slot.id; });
}

void set_catalog_client_id(std::optional<std::string> id) {
  client_id_slot().with([&](ClientId& slot) { slot.id = std::move(id); });
}

void set_catalog_client_id(std::optional<std::string> id, std::uint64_t stored) {
  client_id_slot().with([&](ClientId& slot) {
    // After place 5, a 4 is dropped while 5 or 6 is written; check and writes share one with call.
    if (stored < slot.stored) return;
    slot.stored = stored;
    slot.id = std::move(id);
  });
}

}  // namespace launcher::server
