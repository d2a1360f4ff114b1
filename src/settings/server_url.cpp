/*
 * Trims and parses an address, then returns the trimmed text itself, not one rebuilt from its
 * parts.
 */
#include "settings/server_url.h"

#include <boost/url/parse.hpp>

#include "core/unicode_trim.h"

namespace launcher::settings {

std::optional<std::string> normalize_server_url(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  auto url = boost::urls::parse_absolute_uri(trimmed);
  if (!url) return std::nullopt;
  auto scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return std::nullopt;
  if (!url->has_authority() || url->encoded_host().empty()) return std::nullopt;
  // A port beyond 65535 is no port; an empty one means the scheme's own.
  unsigned long port = 0;
  // Stopping at the first value past 65535 keeps a long port from overflowing; "00080" passes as
  // 80.
  for (char digit : url->port()) {
    port = port * 10 + static_cast<unsigned long>(digit - '0');
    if (port > 65535) return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace launcher::settings
