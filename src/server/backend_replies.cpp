/*
 * Turns backend answers into a JSON value or a sentence for the player. Neither
 * error_from_response() nor success_body() judges the status, so the caller must choose between
 * them by it.
 */
#include "server/backend_replies.h"

#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "records/record.h"

namespace launcher::server {

std::string error_from_response(int status, const std::optional<std::string>& body) {
  if (body) {
    auto value = records::parse_value(*body);
    if (value && value->is_object()) {
      auto it = value->find("error");
      // {"error":""} gives an empty message; {"error":5}, an array or text that is not JSON falls
      // through to the status sentence.
      if (it != value->end() && it->is_string()) return it->get<std::string>();
    }
  }
  return fmt::format("The server answered {}", http::status_text(status));
}

Result<nlohmann::json> success_body(const std::optional<std::string>& body, std::string_view url) {
  if (!body)
    return fail(fmt::format("Unexpected reply from the server: request or response body error for url ({})", url));
  auto value = records::parse_value(*body);
  if (!value)
    return fail(fmt::format("Unexpected reply from the server: error decoding response body for url ({})", url));
  return std::move(*value);
}

std::string unreachable_message(std::string_view base) {
  return fmt::format("Can't reach the server at {}.", base);
}

}  // namespace launcher::server
