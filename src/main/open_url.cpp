#include "main/open_url.h"

#include <algorithm>

namespace launcher::commands {

bool link_allowed(std::string_view url, const std::vector<std::string>& catalog_links) {
  // Letter case counts: "HTTPS://" is refused even for a catalog link.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  if (std::ranges::find(catalog_links, url) != catalog_links.end()) return true;
  return std::ranges::any_of(kAllowedLinkPrefixes, [&](std::string_view prefix) { return url.starts_with(prefix); });
}

}  // namespace launcher::commands
