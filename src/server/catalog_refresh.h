// Loading the catalog: from the backend (every candidate address at once,
// preferred in list order), else from catalog.json, else the embedded one;
// and the base address that every backend request uses.
#pragma once

#include <memory>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "server/catalog_records.h"
#include "server/server_state.h"

namespace launcher::server {

// GET url with a time-out on the whole request; the catalog or a failure.
runtime::Task<Result<Catalog>> fetch_catalog(std::shared_ptr<http::Client> client, std::string url,
                                             runtime::Duration timeout);

// catalog.json ("cache"), else the embedded catalog ("bundled"); never the network.
Catalog load_cached_catalog(const App& app);

// The held catalog, loaded on first use; never the network. Shared with every
// other reader and never changed: a refresh stores a new one.
CatalogPtr cached_catalog(Server& server, const App& app);

// Fetches the catalog anew and stores it; falls back as load_cached_catalog
// does. Refreshes run at once, each with its own fetches, up to
// kMostRefreshesAtOnce; a caller past that shares a round that started after
// it came.
runtime::Task<CatalogPtr> refresh_catalog(Server& server, App app);

// The base address of the backend: the held catalog's, else a fresh refresh's.
runtime::Task<Result<std::string>> backend_base(Server& server, App app);

}  // namespace launcher::server
