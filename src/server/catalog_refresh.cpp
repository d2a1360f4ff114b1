#include "server/catalog_refresh.h"

#include <vector>

#include <fmt/format.h>

#include "core/log_line.h"
#include "core/unicode_trim.h"
#include "folders/data_files.h"
#include "folders/data_folder.h"
#include "platform/whole_file.h"
#include "records/record_file.h"
#include "server/backend_addresses.h"
#include "server/catalog_client_id.h"
#include "server/embedded_catalog.h"
#include "server/first_in_order.h"
#include "settings/server_url.h"

namespace launcher::server {
namespace {

bool is_blank(const std::optional<std::string>& text) {
  return text && trim_unicode_space(*text).empty();
}

void drop_blank_profile_fields(Catalog& catalog) {
  for (auto& profile : catalog.profiles) {
    if (is_blank(profile.loaderVersion)) profile.loaderVersion.reset();
    if (is_blank(profile.address)) profile.address.reset();
  }
}

Known known_from(const Catalog& catalog, const std::string& base) {
  Known known;
  if (catalog.serverUrl) known.announced = settings::normalize_server_url(*catalog.serverUrl);
  known.lastGood = base;
  for (const auto& mirror : catalog.mirrors) {
    if (known.mirrors.size() == kMostMirrors) break;
    if (auto normalized = settings::normalize_server_url(mirror)) known.mirrors.push_back(*normalized);
  }
  return known;
}

// A failed write is only worth a line on stderr: the catalog in memory is
// what matters for this run.
void save_or_report(std::string_view name, std::string_view what,
                    const std::function<Result<void>(const std::filesystem::path&)>& write) {
  auto written = [&]() -> Result<void> {
    auto path = TRY(folders::data_file_path(name));
    return write(path);
  }();
  if (!written) log_line("catalog", fmt::format("couldn't save the {}: {}", what, written.error()));
}

}  // namespace

runtime::Task<Result<Catalog>> fetch_catalog(std::shared_ptr<http::Client> client, std::string url,
                                             runtime::Duration timeout) {
  http::Request request;
  request.url = std::move(url);
  request.timeout = timeout;
  request.max_body = kMaxCatalogBytes;
  auto answer = co_await client->send(std::move(request));
  if (!answer) co_return fail(std::move(answer).error());
  if (answer->status < 200 || answer->status > 299) co_return fail(fmt::format("status {}", answer->status));
  co_return parse_catalog(answer->body);
}

Catalog load_cached_catalog(const App&) {
  auto cached = []() -> Result<Catalog> {
    auto path = TRY(folders::data_file_path(folders::kCatalogFile));
    auto text = records::read_file_bytes(path, kMaxCatalogFileBytes);
    if (!text) return fail("no catalog.json");
    return parse_catalog(*text);
  }();
  Catalog catalog;
  if (cached) {
    catalog = std::move(*cached);
    catalog.source = "cache";
  } else {
    catalog = embedded_catalog();
    catalog.source = "bundled";
  }
  catalog.base.reset();
  drop_blank_profile_fields(catalog);
  return catalog;
}

CatalogPtr cached_catalog(Server& server, const App& app) {
  return server.catalog_or_load([&] { return load_cached_catalog(app); });
}

namespace {

// What one round found: a served catalog with the addresses it announced,
// or the fallback.
struct FoundRound {
  CatalogPtr catalog;
  std::optional<Known> known;  // served only
};

runtime::Task<FoundRound> refresh_round(Server& server, App app) {
  auto bases = candidate_bases(app);
  std::vector<runtime::Task<Result<Catalog>>> fetches;
  for (const auto& base : bases)
    fetches.push_back(fetch_catalog(server.shared_client(), base + "/api/launcher", server.timings().fetch_timeout));
  // All at once: the list holds at most three addresses and kMostMirrors
  // mirrors, and at most kMostRefreshesAtOnce refreshes run, so this bounds
  // the fetches in flight too.
  auto fetched = co_await first_success_in_order(std::move(fetches));
  if (!fetched) co_return FoundRound{std::make_shared<const Catalog>(load_cached_catalog(app)), std::nullopt};
  auto& [winner, won] = *fetched;
  const std::string& base = bases[winner];
  auto known = known_from(won, base);
  won.source = "server";
  won.base = base;
  drop_blank_profile_fields(won);
  co_return FoundRound{std::make_shared<const Catalog>(std::move(won)), std::move(known)};
}

// The files of a served catalog that was stored: written only when no
// catalog stored after it has written them, so an older round's files never
// land over a newer one's.
void write_served(RefreshRounds& rounds, std::uint64_t stored, const Catalog& catalog, const Known& known) {
  rounds.files_written().with([&](std::uint64_t& written) {
    if (stored < written) return;
    written = stored;
    save_or_report(folders::kServerFile, "server address", [&](const auto& path) { return write_known(path, known); });
    save_or_report(folders::kCatalogFile, "catalog",
                   [&](const auto& path) { return platform::write_file_atomic(path, catalog_pretty_json(catalog)); });
  });
}

}  // namespace

runtime::Task<CatalogPtr> refresh_catalog(Server& server, App app) {
  // Each caller fetches anew at once, so a caller who comes while a round
  // runs waits for one fetch, not for that round and then its own. Past
  // kMostRefreshesAtOnce rounds a caller waits for a turn; by then a round
  // that started after it came may have ended, and is its answer.
  auto& rounds = server.refresh_rounds();
  const auto ticket = rounds.ticket();
  auto permit = co_await rounds.turn().acquire();
  if (auto served = rounds.served_since(ticket)) co_return served;
  const auto round = rounds.begin();
  auto found = co_await refresh_round(server, app);
  auto ended = rounds.end(round, found.catalog, found.known.has_value());
  if (ended.stored) {
    const auto& auth = found.catalog->auth;
    set_catalog_client_id(auth.microsoft ? auth.microsoftClientId : std::nullopt, *ended.stored);
    if (found.known) write_served(rounds, *ended.stored, *found.catalog, *found.known);
  }
  // A served catalog is its caller's answer even when a newer one stands: it
  // was fetched after the caller asked. A fallback passed over answers the
  // catalog that stands, so no caller is told the backend is gone while it
  // answered.
  co_return found.known ? found.catalog : ended.held;
}

runtime::Task<Result<std::string>> backend_base(Server& server, App app) {
  if (auto base = cached_catalog(server, app)->base) co_return *base;
  auto refreshed = co_await refresh_catalog(server, app);
  if (refreshed->base) co_return *refreshed->base;
  co_return fail(fmt::format("Can't reach the server at {}. Check your connection and try again.",
                             candidate_bases(app).front()));
}

}  // namespace launcher::server
