/*
 * Turns a backend path into parsed JSON or a sentence for the player. The api_ functions first ask
 * backend_base for an address, which may run a whole catalog refresh, then build a request and
 * hand it to send_checked. That goes through open_answer, which adds the token and deals with a
 * 401, and then reads the body up to a limit. open_success is the separate way for callers who
 * want the open stream and no account ended.
 */
#include "server/backend_requests.h"

#include "server/catalog_refresh.h"

namespace launcher::server {
namespace {

// Reads the whole remaining body; none when the transfer breaks off or the
// body passes max_bytes.
runtime::Task<std::optional<std::string>> read_whole_body(http::BodyStream& answer, std::uint64_t max_bytes) {
  auto body = co_await http::read_body(answer, max_bytes);
  if (!body) co_return std::nullopt;
  co_return std::move(*body);
}

// The JSON body of a 2xx answer, else the failure text for the player.
runtime::Task<JsonResult> read_backend_answer(http::BodyStream answer, std::string url) {
  int status = answer.status();
  // A body that breaks off or passes kMaxReplyBytes reaches success_body as none, so it is judged
  // there and not as an error status. 200 and 299 count as success; 300 already takes the error
  // path.
  if (status >= 200 && status <= 299) co_return success_body(co_await read_whole_body(answer, kMaxReplyBytes), url);
  co_return fail(co_await error_from_response(std::move(answer)));
}

http::Request request_to(std::string method, const std::string& base, const std::string& path) {
  http::Request request;
  request.method = std::move(method);
  request.url = base + path;  // paths begin with "/" and come encoded
  return request;
}

}  // namespace

std::optional<SessionToken> session_token(const App& app) {
  // With no hook set the answer is none, the same as for a signed-out player.
  auto token_of = app.state<Server>().hooks().session_token;
  return token_of ? token_of(app) : std::nullopt;
}

// The strings, token and body come by value because they have to live across the suspensions;
// server is a reference and must outlive the task.
runtime::Task<JsonResult> api_request(Server& server, App app, std::string method, std::string path,
                                      std::optional<SessionToken> token, std::optional<nlohmann::json> body) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  // Built while base is still whole: the url gets its own copy, and base itself moves on only to
  // be named when nothing answers.
  auto request = request_to(std::move(method), base, path);
  // Tests presence, not content: a given JSON null is still sent, as the text null.
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  co_return co_await send_checked(server, std::move(app), std::move(request), std::move(base), std::move(token));
}

runtime::Task<JsonResult> api_get_public(Server& server, App app, std::string path) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  auto request = request_to("GET", base, path);
  request.timeout = server.timings().public_timeout;
  // Without a token open_answer skips its 401 branch, so a 401 comes back as an ordinary error
  // text.
  co_return co_await send_checked(server, std::move(app), std::move(request), std::move(base), std::nullopt);
}

runtime::Task<JsonResult> api_put_png(Server& server, App app, std::string path, SessionToken token,
                                      std::string png) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  auto request = request_to("PUT", base, path);
  request.headers.emplace_back("Content-Type", "image/png");
  request.body = std::move(png);
  co_return co_await send_checked(server, std::move(app), std::move(request), std::move(base), std::move(token));
}

runtime::Task<JsonResult> send_checked(Server& server, App app, http::Request request, std::string base,
                                       std::optional<SessionToken> token) {
  // Copied before the request is moved away, since reading the reply still needs it.
  std::string url = request.url;
  auto opened = co_await open_answer(server, std::move(app), std::move(request), std::move(token));
  if (!opened) co_return fail(std::move(opened).error());
  // Two layers: the Result fails with a ready text, such as a rejected token's, while an empty
  // optional inside a success means that nothing answered.
  if (!*opened) co_return fail(unreachable_message(base));
  co_return co_await read_backend_answer(std::move(**opened), std::move(url));
}

runtime::Task<Result<std::optional<http::BodyStream>>> open_answer(Server& server, App app, http::Request request,
                                                                  std::optional<SessionToken> token) {
  if (token) request.headers.emplace_back("Authorization", "Bearer " + token->token);
  auto answer = co_await server.client().open(std::move(request));
  // Not a failure: the caller knows the base and words the message.
  if (!answer) co_return std::nullopt;
  // Looked at before success: only the sign-in the token was read under may
  // be ended by its rejection, and end_account checks that it still is.
  if (answer->status() == 401 && token) {
    // Reading the body suspends, and the player may sign in anew meanwhile. If the token came from
    // generation 4 and 5 now stands, end_account is still given 4 and can tell them apart.
    auto message = co_await error_from_response(std::move(*answer));
    if (auto end_account = server.hooks().end_account) end_account(app, token->generation, message);
    co_return fail(message);
  }
  co_return std::move(*answer);
}

runtime::Task<Result<http::BodyStream>> open_success(Server& server, http::Request request, std::string base) {
  auto opened = co_await server.client().open(std::move(request));
  if (!opened) co_return fail(unreachable_message(base));
  // A 401 gets no special case here; it is refused like a 404.
  if (opened->status() < 200 || opened->status() > 299) {
    auto refused = co_await error_from_response(std::move(*opened));
    co_return fail(std::move(refused));
  }
  co_return std::move(*opened);
}

std::string error_from_response(const http::Response& answer) {
  return error_from_response(answer.status, answer.body);
}

runtime::Task<std::string> error_from_response(http::BodyStream answer) {
  // Only an "error" text is looked for: a larger body is a plain status.
  auto body = co_await read_whole_body(answer, kMaxErrorBodyBytes);
  // The stream was only lent to read_whole_body, so its status can still be asked.
  co_return error_from_response(answer.status(), body);
}

}  // namespace launcher::server
