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

// sign_in: the sign-in whose token the request carries; none for a request
// without one, whose 401 ends nothing.
runtime::Task<JsonResult> send_and_read(Server& server, App app, http::Request request, std::string base,
                                        std::optional<std::uint64_t> sign_in) {
  std::string url = request.url;
  auto answer = co_await server.client().open(std::move(request));
  if (!answer) co_return fail(unreachable_message(base));
  int status = answer->status();
  if (status == 401 && sign_in) {
    auto message = co_await error_from_response(std::move(*answer));
    if (auto end_account = server.hooks().end_account) end_account(app, *sign_in, message);
    co_return fail(message);
  }
  if (status >= 200 && status <= 299) co_return success_body(co_await read_whole_body(*answer, kMaxReplyBytes), url);
  co_return fail(co_await error_from_response(std::move(*answer)));
}

http::Request request_to(std::string method, const std::string& base, const std::string& path) {
  http::Request request;
  request.method = std::move(method);
  request.url = base + path;  // paths begin with "/" and come encoded
  return request;
}

}  // namespace

std::optional<SessionToken> server_token(const App& app) {
  auto token_of = app.state<Server>().hooks().server_token;
  return token_of ? token_of(app) : std::nullopt;
}

runtime::Task<JsonResult> api_request(Server& server, App app, std::string method, std::string path,
                                      std::optional<SessionToken> token, std::optional<nlohmann::json> body) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  auto request = request_to(std::move(method), base, path);
  std::optional<std::uint64_t> sign_in;
  if (token) {
    request.headers.emplace_back("Authorization", "Bearer " + token->token);
    sign_in = token->sign_in;
  }
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  co_return co_await send_checked(server, std::move(app), std::move(request), std::move(base), sign_in);
}

runtime::Task<JsonResult> api_get_public(Server& server, App app, std::string path) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  auto request = request_to("GET", base, path);
  request.timeout = server.timings().public_timeout;
  co_return co_await send_and_read(server, std::move(app), std::move(request), std::move(base), std::nullopt);
}

runtime::Task<JsonResult> api_put_png(Server& server, App app, std::string path, SessionToken token,
                                      std::string png) {
  auto found = co_await backend_base(server, app);
  if (!found) co_return fail(std::move(found).error());
  std::string base = std::move(*found);
  auto request = request_to("PUT", base, path);
  request.headers.emplace_back("Authorization", "Bearer " + token.token);
  request.headers.emplace_back("Content-Type", "image/png");
  request.body = std::move(png);
  co_return co_await send_checked(server, std::move(app), std::move(request), std::move(base), token.sign_in);
}

runtime::Task<JsonResult> send_checked(Server& server, App app, http::Request request, std::string base,
                                       std::optional<std::uint64_t> sign_in) {
  co_return co_await send_and_read(server, std::move(app), std::move(request), std::move(base), sign_in);
}

runtime::Task<Result<http::BodyStream>> open_success(Server& server, http::Request request, std::string base) {
  auto opened = co_await server.client().open(std::move(request));
  if (!opened) co_return fail(unreachable_message(base));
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
  co_return error_from_response(answer.status(), body);
}

}  // namespace launcher::server
