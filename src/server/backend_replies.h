// How an answer of the backend turns into a result for the player: the JSON
// body of a success, or one sentence for a failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace launcher::server {

// The failure text of an answer: the string under "error" when the body is a
// JSON object holding one (even an empty one), else "The server answered
// {code} {phrase}". body is none when it could not be read.
std::string error_from_response(int status, const std::optional<std::string>& body);

// The body of a 2xx answer as one JSON value. body is none when it could not
// be read in full; url is the request's, named in the failure.
Result<nlohmann::json> success_body(const std::optional<std::string>& body, std::string_view url);

// The message for a request that got no answer at all.
std::string unreachable_message(std::string_view base);

}  // namespace launcher::server
