/*
 * Turns each page command into one backend request and fills the images into its answer. Commands
 * on the player's own textures need the account's token first; looking up another player needs
 * none. Uploads and other changes go through two helpers that both end in the announcement to the
 * companion mod. A step that fails ends the command with its error, before any later step runs.
 */
#include "skins/skin_commands.h"

#include <algorithm>

#include "auth/accounts.h"
#include "auth/sign_in.h"
#include "server/backend_requests.h"
#include "skins/resolve_textures.h"
#include "skins/texture_png.h"

namespace launcher::skins {
namespace {

// Checks the length and the characters, not where the hyphens stand. 32 hex digits and 4 hyphens
// make 36, so the form without hyphens is refused. No slash, question mark or percent sign passes,
// which keeps the request path built from it to a single segment.
bool uuid_shaped(const std::string& uuid) {
  return uuid.size() == 36 && std::ranges::all_of(uuid, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

// A change answered by the backend, announced and resolved.
runtime::Task<Result<nlohmann::json>> announced(App app, Result<nlohmann::json> answer) {
  // A failed answer returns here, so the mod hears only of changes the backend accepted.
  auto value = CO_TRY(std::move(answer));
  co_return co_await announce_textures_changed(std::move(app), std::move(value));
}

runtime::Task<Result<nlohmann::json>> upload(App app, std::string path, Bytes png) {
  // The account first: a signed-out player is told why, not that the file is wrong.
  auto token = CO_TRY(require_server_account(app));
  std::string bytes(png.begin(), png.end());
  // Checked before the request is made: a bad image is refused without reaching the backend.
  CO_TRY(check_texture_png(bytes));
  auto answer = co_await server::api_put_png(app.state<server::Server>(), app, std::move(path), std::move(token),
                                            std::move(bytes));
  co_return co_await announced(std::move(app), std::move(answer));
}

runtime::Task<Result<nlohmann::json>> change(App app, std::string method, std::string path,
                                             std::optional<nlohmann::json> body) {
  auto token = CO_TRY(require_server_account(app));
  // A body of nullopt is what the two delete commands pass.
  auto answer = co_await server::api_request(app.state<server::Server>(), app, std::move(method), std::move(path),
                                            std::move(token), std::move(body));
  co_return co_await announced(std::move(app), std::move(answer));
}

}  // namespace

Result<server::SessionToken> require_server_account(const App& app) {
  if (auto token = server::session_token(app)) return std::move(*token);
  return fail("Skins are for accounts on this server");
}

runtime::Task<Result<nlohmann::json>> textures_mine(App app) {
  auto token = CO_TRY(require_server_account(app));
  auto answer = co_await server::api_request(app.state<server::Server>(), app, "GET", "/api/me/textures",
                                            std::move(token), std::nullopt);
  auto value = CO_TRY(std::move(answer));
  // Nothing has changed on a plain read, so this goes straight to resolving, without the
  // announcement.
  co_return co_await resolve_textures(std::move(app), std::move(value));
}

runtime::Task<Result<nlohmann::json>> textures_of(App app, std::string uuid) {
  if (!uuid_shaped(uuid)) co_return fail("Unknown player");
  auto answer = co_await server::api_get_public(app.state<server::Server>(), app, "/api/skins/" + uuid);
  auto value = CO_TRY(std::move(answer));
  co_return co_await resolve_textures(std::move(app), std::move(value));
}

runtime::Task<Result<nlohmann::json>> skin_upload(App app, Bytes png, std::string model) {
  // skin_model gives only "slim" or "classic", so the query needs no encoding; "Slim" is sent as
  // "classic".
  co_return co_await upload(std::move(app), "/api/me/skin?model=" + skin_model(model), std::move(png));
}

runtime::Task<Result<nlohmann::json>> skin_model_change(App app, std::string model) {
  nlohmann::json body = {{"model", skin_model(model)}};
  co_return co_await change(std::move(app), "PUT", "/api/me/skin/model", std::move(body));
}

runtime::Task<Result<nlohmann::json>> skin_delete(App app) {
  co_return co_await change(std::move(app), "DELETE", "/api/me/skin", std::nullopt);
}

runtime::Task<Result<nlohmann::json>> cape_upload(App app, Bytes png) {
  co_return co_await upload(std::move(app), "/api/me/cape", std::move(png));
}

runtime::Task<Result<nlohmann::json>> cape_delete(App app) {
  co_return co_await change(std::move(app), "DELETE", "/api/me/cape", std::nullopt);
}

}  // namespace launcher::skins
