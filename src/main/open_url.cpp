/*
 * Gates the links the pages ask to open: the addresses in the cached catalog are gathered,
 * link_allowed decides, and only then does the desktop get the link.
 */
#include "main/open_url.h"

#include <algorithm>

#include "desktop/open_in_explorer.h"
#include "server/catalog_refresh.h"

namespace launcher::commands {

bool link_allowed(std::string_view url, const std::vector<std::string>& catalog_links) {
  // Letter case counts: "HTTPS://" is refused even for a catalog link.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  if (std::ranges::find(catalog_links, url) != catalog_links.end()) return true;
  // Each prefix ends with the slash after its host, so a longer host that merely begins alike
  // doesn't match. All are https, so an http link passes only through the catalog.
  return std::ranges::any_of(kAllowedLinkPrefixes, [&](std::string_view prefix) { return url.starts_with(prefix); });
}

runtime::Task<Result<void>> open_url(App app, std::string url) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  std::vector<std::string> links;
  for (const auto& link : catalog->links) links.push_back(link.url);
  if (!link_allowed(url, links)) co_return fail("That link can't be opened from the launcher");
  co_return co_await desktop::open_in_explorer(app, std::move(url));
}

}  // namespace launcher::commands
