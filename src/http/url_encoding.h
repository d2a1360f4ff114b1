// Percent-encoding of outside text placed into addresses and form bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::http {

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX, so the
// text stays one path segment or one value whatever it holds.
std::string percent_encode(std::string_view text);

// An application/x-www-form-urlencoded body: pairs in the given order,
// blanks as "+".
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace launcher::http
