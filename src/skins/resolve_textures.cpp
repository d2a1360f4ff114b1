#include "skins/resolve_textures.h"

#include <fmt/format.h>

#include "core/log_line.h"
#include "http/client.h"
#include "http/url_encoding.h"
#include "platform/base64.h"
#include "server/backend_replies.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"
#include "skins/skins.h"
#include "skins/texture_png.h"

namespace launcher::skins {
namespace {

using namespace std::chrono_literals;

constexpr runtime::Duration kTextureTimeout = 10s;
// Uploads stop at kLargestTexture; a backend that stores images re-encoded
// may send them back somewhat larger, but never by this much.
constexpr std::uint64_t kLargestFetchedTexture = 4 * kLargestTexture;

runtime::Task<Result<std::string>> fetch_texture(App app, std::string hash) {
  auto& server = app.state<server::Server>();
  auto found = co_await server::backend_base(server, app);
  std::string base = CO_TRY(std::move(found));
  http::Request request;
  // The hash comes from the backend's answer: encoded, it can only ever name
  // one texture file.
  request.url = base + "/textures/" + http::percent_encode(hash);
  request.timeout = kTextureTimeout;
  auto sent = co_await server::open_success(server, std::move(request), base);
  auto opened = CO_TRY(std::move(sent));
  // A body that breaks off or runs past the cap fails in the client's words.
  auto body = co_await http::read_body(opened, kLargestFetchedTexture);
  std::string bytes = CO_TRY(std::move(body));
  co_return platform::png_data_url(bytes);
}

}  // namespace

runtime::Task<nlohmann::json> resolve_textures(App app, nlohmann::json textures) {
  auto& skins = app.state<Skins>();
  for (const char* key : {"skin", "cape"}) {
    if (!textures.is_object()) break;
    auto entry = textures.find(key);
    if (entry == textures.end() || !entry->is_object()) continue;
    auto hash_value = entry->find("hash");
    if (hash_value == entry->end() || !hash_value->is_string()) continue;
    std::string hash = hash_value->get<std::string>();

    nlohmann::json data = nullptr;
    if (auto cached = skins.texture(hash)) {
      data = *cached;
    } else {
      auto fetched = co_await fetch_texture(app, hash);
      if (fetched) {
        skins.keep_texture(hash, *fetched);
        data = *fetched;
      } else {
        log_line("skins", fmt::format("couldn't fetch texture {}: {}", hash, fetched.error()));
      }
    }
    textures[key]["data"] = std::move(data);
  }
  co_return textures;
}

runtime::Task<nlohmann::json> announce_textures_changed(App app, nlohmann::json answer) {
  if (answer.is_object()) {
    auto uuid = answer.find("uuid");
    if (uuid != answer.end() && uuid->is_string())
      if (auto ipc_send = app.state<Skins>().hooks().ipc_send)
        ipc_send(app, nlohmann::json{{"type", "textures_changed"}, {"uuid", *uuid}});
  }
  co_return co_await resolve_textures(std::move(app), std::move(answer));
}

}  // namespace launcher::skins
