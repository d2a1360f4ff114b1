// From a Microsoft access token to what the game needs: Xbox Live user and
// XSTS tokens, the game-services access token and the Java Edition profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/endpoints.h"
#include "core/result.h"
#include "http/client.h"
#include "msa/msa_records.h"
#include "runtime/runtime.h"

namespace launcher::msa {

struct GameSignIn {
  std::string access_token;
  std::uint64_t lifetime = 0;  // seconds
  std::string profile_id;      // as the game services sent it
  std::string profile_name;
  std::optional<std::string> skin_url;  // the first skin whose state is exactly "ACTIVE"
};

// progress: the application to send `msa:progress` "xbox", "minecraft" and
// "profile" to; none sends nothing.
runtime::Task<Result<GameSignIn>> xbox_chain(http::Client& client, Endpoints endpoints, std::string ms_access_token,
                                             std::optional<App> progress);

// One Xbox Live token request; its failures mapped through the XErr table.
runtime::Task<Result<XboxToken>> xbox_request(http::Client& client, std::string url, nlohmann::json body);

// The skin image as a PNG data URL; none on any failure.
runtime::Task<std::optional<std::string>> fetch_skin_data_url(http::Client& client, std::string url);

void emit_msa_progress(const App& app, const std::string& step);

}  // namespace launcher::msa
