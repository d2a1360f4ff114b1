#include "server/event_stream.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log_line.h"
#include "server/catalog_refresh.h"
#include "server/event_stream_parser.h"
#include "server/server_state.h"

namespace launcher::server {
namespace {

std::optional<std::string> update_version(const Catalog& catalog) {
  if (!catalog.update || !catalog.update->is_object()) return std::nullopt;
  auto it = catalog.update->find("version");
  if (it == catalog.update->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Reads one connection to its end. True when the body ended normally; false
// when reading failed (a broken or silent stream, or an endless event).
runtime::Task<bool> read_events(App app, http::BodyStream& stream) {
  auto& server = app.state<Server>();
  EventStreamParser parser;
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) co_return false;
    if (!*piece) co_return true;
    if (!parser.append(**piece)) co_return false;
    while (auto event = parser.next_event()) {
      auto revision = event_revision(*event);
      // Compared with the catalog as it stands now: an earlier event of this
      // piece may have refreshed it already.
      // The held catalog is shared, not copied, for one number.
      if (revision && *revision != cached_catalog(server, app)->revision) co_await catalog_refresh_step(app);
    }
  }
}

}  // namespace

runtime::Task<void> catalog_events_task(App app, http::ClientOptions client_options, EventStreamTimings timings) {
  http::Client client(app.runtime(), std::move(client_options));
  auto& server = app.state<Server>();
  auto delay = timings.first_delay;
  for (;;) {
    auto base = cached_catalog(server, app)->base;
    if (!base) {
      co_await catalog_refresh_step(app);
    } else {
      http::Request request;
      request.url = *base + "/api/launcher/events";
      request.kind = http::RequestKind::stream;
      auto stream = co_await client.open(std::move(request));
      if (stream && stream->status() < 400 && co_await read_events(app, *stream)) delay = timings.first_delay;
    }
    co_await runtime::sleep_for(delay);
    delay = std::min(delay * 2, timings.longest_delay);
  }
}

runtime::Task<void> catalog_refresh_step(App app) {
  auto& server = app.state<Server>();
  auto old_catalog = cached_catalog(server, app);
  auto new_catalog = co_await refresh_catalog(server, app);
  if (new_catalog->source != "server") co_return;
  auto old_version = update_version(*old_catalog);
  auto new_version = update_version(*new_catalog);
  if (catalog_to_value(*old_catalog) == catalog_to_value(*new_catalog)) co_return;
  log_line("catalog", fmt::format("updated (revision {})", new_catalog->revision));
  app.emit_text("catalog:updated", catalog_json(*new_catalog));  // the text get_catalog answers
  if (old_version != new_version)
    if (auto check_for_update = server.hooks().start_update_check) check_for_update(app);
}

}  // namespace launcher::server
