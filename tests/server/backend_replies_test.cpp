/*
 * Checks how the backend's answers become either a JSON value or a message. The functions work on
 * a status, a body and an address alone, so no server runs here. Failure statuses come first, then
 * bodies of successful replies, then the status texts of the kind that the fallback messages end
 * with.
 */
#include "server/backend_replies.h"

#include <gtest/gtest.h>

#include "http/reason_phrase.h"

namespace launcher::server {
namespace {

// The error member wins whenever it is a JSON string, even an empty one, and is not trimmed.
// Otherwise the status speaks: 429 with only a message member gives "The server answered 429 Too
// Many Requests".
TEST(ErrorFromResponse, TakesTheErrorTextElseTheStatus) {
  struct Case {
    const char* name;
    int status;
    // Nothing here means that the body could not be read; an empty string is a body that was read
    // and had no bytes.
    std::optional<std::string> body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"error text", 400, R"({"error":"Name taken"})", "Name taken"},
      {"error text kept untrimmed", 409, R"({"error":"  spaced  "})", "  spaced  "},
      {"empty error text", 403, R"({"error":""})", ""},
      {"empty error on 401", 401, R"({"error":""})", ""},
      {"5xx with error text", 503, R"({"error":"Down for upkeep"})", "Down for upkeep"},
      {"body not json", 401, "<html>nope</html>", "The server answered 401 Unauthorized"},
      {"empty body", 404, "", "The server answered 404 Not Found"},
      {"body unreadable", 500, std::nullopt, "The server answered 500 Internal Server Error"},
      {"error not a string", 400, R"({"error":5})", "The server answered 400 Bad Request"},
      {"array body", 422, R"(["error"])", "The server answered 422 Unprocessable Entity"},
      {"no error member", 429, R"({"message":"slow"})", "The server answered 429 Too Many Requests"},
      {"code without phrase", 599, "", "The server answered 599 <unknown status code>"},
      {"redirect that reached us", 302, "", "The server answered 302 Found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_from_response(c.status, c.body), c.message) << c.name;
}

TEST(SuccessBody, ParsesJsonOrNamesTheFault) {
  const std::string url = "http://127.0.0.1:9/api/friends";
  EXPECT_EQ(success_body(R"({"ok":true})", url).value(), nlohmann::json({{"ok", true}}));
  EXPECT_EQ(success_body(" [1,2] \n", url).value(), nlohmann::json::array({1, 2}));
  // An empty body counts as read but undecodable, so its message differs from that of the unread
  // body below.
  EXPECT_EQ(success_body("", url).error(),
            "Unexpected reply from the server: error decoding response body for url "
            "(http://127.0.0.1:9/api/friends)");
  EXPECT_EQ(success_body("{} trailing", url).error(),
            "Unexpected reply from the server: error decoding response body for url "
            "(http://127.0.0.1:9/api/friends)");
  EXPECT_EQ(success_body(std::nullopt, url).error(),
            "Unexpected reply from the server: request or response body error for url "
            "(http://127.0.0.1:9/api/friends)");
}

TEST(ReasonPhrase, KnowsTheRegisteredCodesOnly) {
  EXPECT_EQ(http::status_text(200), "200 OK");
  EXPECT_EQ(http::status_text(401), "401 Unauthorized");
  EXPECT_EQ(http::status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http::status_text(511), "511 Network Authentication Required");
  // A code without a phrase gives nothing, so the caller needs its own text: 599 in the first test
  // shows "<unknown status code>".
  for (int code : {0, 199, 299, 306, 419, 420, 509, 600, 999})
    EXPECT_EQ(http::reason_phrase(code), std::nullopt) << code;
}

}  // namespace
}  // namespace launcher::server
