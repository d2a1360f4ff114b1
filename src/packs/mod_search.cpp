/*
 * Turns questions about mods and game versions into backend requests and returns the JSON result
 * of each. The three mod calls first get a session token from require_mod_account and end without
 * a request when there is none; the two version calls send no token. Values that go into a path
 * are checked character by character, those in a query are encoded by mod_query, and an added mod
 * travels in a JSON body.
 */
#include "packs/mod_search.h"

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/shown_text.h"
#include "http/url_encoding.h"
#include "server/backend_requests.h"

namespace launcher::packs {
namespace {

// A search text goes into the request's address, which the service refuses
// past a few kilobytes; no search needs more words than these.
constexpr std::size_t kQueryChars = 100;

// Plain ranges admit ASCII alone; std::isalnum depends on the locale and is undefined for a
// negative char, which a UTF-8 byte can be.
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Values that go into a request path: only characters no path can misread.
bool is_project_id(std::string_view text) {
  for (char c : text)
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

// The dot is allowed for versions such as "1.20.1". "1.20/1" is refused because the slash would
// add a path segment.
bool is_version_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_ascii_alnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

// Only the exact text "curseforge" selects that source; none, "CurseForge" and unknown names all
// become "modrinth".
std::string mod_source(const std::optional<std::string>& source) {
  return source && *source == "curseforge" ? "curseforge" : "modrinth";
}

std::string mod_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  return http::form_urlencoded(pairs);
}

Result<server::SessionToken> require_mod_account(const App& app) {
  auto token = server::session_token(app);
  if (!token) return fail(kModsNeedAccount);
  return std::move(*token);
}

runtime::Task<Result<nlohmann::json>> pack_search(App app, std::string query_text, std::string mc,
                                                  std::string loader, std::optional<std::string> source) {
  auto account = require_mod_account(app);
  auto token = CO_TRY(std::move(account));
  // Encoding keeps the search text inside its own pair: "a&mc=1" is sent as a%26mc%3D1 and cannot
  // add a second mc.
  auto query = mod_query({{"q", shown_text(query_text, kQueryChars)},
                          {"mc", std::move(mc)},
                          {"loader", std::move(loader)},
                          {"source", mod_source(source)}});
  auto& server = app.state<server::Server>();
  co_return co_await server::api_request(server, app, "GET", "/api/packs/mods/search?" + query, std::move(token),
                                         std::nullopt);
}

runtime::Task<Result<nlohmann::json>> pack_mod_versions(App app, std::string project, std::string mc,
                                                        std::string loader, std::optional<std::string> source) {
  // The project is the one caller's value placed in the path itself. It is checked before the
  // account, so a bad id answers "Unknown mod" even when signed out.
  if (!is_project_id(project)) co_return fail("Unknown mod");
  auto account = require_mod_account(app);
  auto token = CO_TRY(std::move(account));
  auto query = mod_query({{"mc", std::move(mc)}, {"loader", std::move(loader)}, {"source", mod_source(source)}});
  auto path = fmt::format("/api/packs/mods/{}/versions?{}", project, query);
  auto& server = app.state<server::Server>();
  co_return co_await server::api_request(server, app, "GET", std::move(path), std::move(token), std::nullopt);
}

runtime::Task<Result<nlohmann::json>> pack_add_mod(App app, std::string version_id, std::string mc,
                                                   std::string loader, std::vector<std::string> present,
                                                   std::optional<std::string> source,
                                                   std::optional<std::string> project_id) {
  auto account = require_mod_account(app);
  auto token = CO_TRY(std::move(account));
  // Each element is a pair that starts with a string, which is what makes nlohmann::json build an
  // object here and not an array. Without a project id the key is still sent, with an empty
  // string.
  nlohmann::json body = {{"loader", std::move(loader)},
                         {"mc", std::move(mc)},
                         {"present", std::move(present)},
                         {"projectId", project_id.value_or("")},
                         {"source", mod_source(source)},
                         {"versionId", std::move(version_id)}};
  auto& server = app.state<server::Server>();
  co_return co_await server::api_request(server, app, "POST", "/api/packs/mods/add", std::move(token),
                                         std::move(body));
}

runtime::Task<Result<nlohmann::json>> game_versions(App app) {
  auto& server = app.state<server::Server>();
  co_return co_await server::api_get_public(server, app, "/api/versions/minecraft");
}

runtime::Task<Result<nlohmann::json>> loader_versions(App app, std::string loader, std::string mc) {
  // Both words become path segments, so both are checked before the address is built.
  if (!is_version_word(loader) || !is_version_word(mc)) co_return fail("Unknown version");
  // Only the loader is lower-cased: "Fabric" with "1.20.1" asks for /api/versions/fabric/1.20.1.
  auto path = fmt::format("/api/versions/{}/{}", ascii_lower(loader), mc);
  auto& server = app.state<server::Server>();
  co_return co_await server::api_get_public(server, app, std::move(path));
}

}  // namespace launcher::packs
