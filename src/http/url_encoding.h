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

// application/x-www-form-urlencoded text (a body or a query): pairs in the
// given order, letters, digits and "*-._" as they are, blanks as "+", every
// other byte as %XX.
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace launcher::http
