/*
 * Copies or moves a planner's values into an item, and cuts names out of addresses, without
 * touching disk.
 */
#include "minecraft/download/download_item.h"

namespace launcher::download {

DownloadItem new_download_item(std::string_view url, std::filesystem::path beneath, std::filesystem::path path,
                               std::optional<std::string> sha1, std::optional<std::uint64_t> size) {
  // stale and keep_found stay false unless the caller sets them afterwards; designators must
  // follow the struct's declaration order.
  return DownloadItem{.size = size,
                      .url = std::string(url),
                      .path = std::move(path),
                      .sha1 = std::move(sha1),
                      .executable = false,
                      .beneath = std::move(beneath)};
}

// The result views url's text, which must outlive it; "a/b/" gives an empty name.
std::string_view download_name(std::string_view url) {
  auto slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace launcher::download
