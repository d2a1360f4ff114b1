// The requests through which the rest of the program calls its backend: a
// request with the session token, a public GET and a PNG upload. Each answers
// the JSON body of a success or one sentence for the player; a 401 to an
// authenticated request ends the signed-in account.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "server/backend_replies.h"
#include "server/server_state.h"

namespace launcher::server {

using JsonResult = Result<nlohmann::json>;

// The backend token of the signed-in account with its sign-in's
// generation; none when signed out or when the account has none (offline,
// Microsoft). Each caller says in its own words what needs an account.
std::optional<SessionToken> session_token(const App& app);

// method to base + path; the token as a Bearer header when given, the body
// as compact JSON when given. A 401 ends the token's sign-in, if it still is.
runtime::Task<JsonResult> api_request(Server& server, App app, std::string method, std::string path,
                                      std::optional<SessionToken> token, std::optional<nlohmann::json> body);

// GET base + path without a token; a 401 here ends nothing.
runtime::Task<JsonResult> api_get_public(Server& server, App app, std::string path);

// PUT of a PNG image to base + path with the token.
runtime::Task<JsonResult> api_put_png(Server& server, App app, std::string path, SessionToken token,
                                      std::string png);

// Sends a built request on the Server client and checks the answer; base is
// named when nothing answers. With a token, as open_answer.
runtime::Task<JsonResult> send_checked(Server& server, App app, http::Request request, std::string base,
                                       std::optional<SessionToken> token);

// The one way a request carries the backend token: sends request on the
// Server client, with the token as its Bearer header when given, and answers
// the answer with its body still to read, or none when nothing answered. A
// 401 to a request with a token ends the token's sign-in, if it still is,
// and fails with the text of error_from_response.
runtime::Task<Result<std::optional<http::BodyStream>>> open_answer(Server& server, App app, http::Request request,
                                                                  std::optional<SessionToken> token);

// Sends a built request without ending anything on a 401: the answer of a
// 2xx status with its body still to read, or the failure text (base named
// when nothing answers, else the text of error_from_response). A body that
// then fails is a bad reply, not an unreachable server.
runtime::Task<Result<http::BodyStream>> open_success(Server& server, http::Request request, std::string base);

std::string error_from_response(const http::Response& answer);
// Reads the rest of the body first; the answer is consumed.
runtime::Task<std::string> error_from_response(http::BodyStream answer);

}  // namespace launcher::server
