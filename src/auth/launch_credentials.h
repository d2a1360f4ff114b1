// The identity a launch runs the game under, made fit for playing first: a
// password account is confirmed with the backend, a Microsoft account's game
// token is reused while fresh and otherwise renewed with the refresh token.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "runtime/runtime.h"

namespace launcher::auth {

struct LaunchCredentials {
  std::string username;
  std::string uuid;  // without hyphens
  std::string access_token;
  std::optional<std::string> server_token;  // a password account's backend token
  std::string user_type;                    // "msa" or "legacy"

  bool operator==(const LaunchCredentials&) const = default;
};

// client: the one the Microsoft requests go through (the shared client);
// the backend check uses the Server's.
runtime::Task<Result<LaunchCredentials>> ensure_session(App app, std::shared_ptr<http::Client> client);

}  // namespace launcher::auth
