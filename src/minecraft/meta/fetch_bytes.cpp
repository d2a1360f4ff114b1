/*
 * Downloads a metadata document into memory under a fixed size limit. Failures to open the address
 * and error statuses share one message form that names only the host, which url_host cuts from the
 * address. The body is then gathered piece by piece.
 */
#include <fmt/format.h>

#include "core/quoted_text.h"
#include "minecraft/meta/metadata_cache.h"

namespace launcher::minecraft::meta {

std::string url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return bounded_text(url, kAddressChars);
  auto rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find("://"));
  return bounded_text(rest.substr(0, rest.find('/')), kAddressChars);
}

runtime::Task<Result<std::string>> fetch_bytes(http::Client& client, std::string url) {
  // Documents run to megabytes (an asset index, a runtime's file list):
  // bounded by their least speed, as files are, and by the client's
  // document limit as a whole.
  http::Request request{.url = url, .kind = http::RequestKind::document};
  auto open = client.open(std::move(request));
  auto opened = co_await std::move(open);
  if (!opened) co_return fail(fmt::format("Couldn't reach {}: {}", url_host(url), opened.error()));
  http::BodyStream stream = std::move(*opened);
  if (auto status = stream.error_for_status(); !status)
    co_return fail(fmt::format("Couldn't reach {}: {}", url_host(url), status.error()));
  const auto too_large = [&] {
    return fail(fmt::format("The answer from {} is larger than {} MiB", url_host(url), kMetadataLimit >> 20));
  };
  // A declared length over the limit is refused before any of the body is read.
  if (auto length = stream.content_length(); length && *length > kMetadataLimit) co_return too_large();
  std::string body;
  for (;;) {
    auto next = stream.next();
    auto piece = co_await std::move(next);
    auto chunk = CO_TRY(std::move(piece));
    if (!chunk) break;
    // Checked before appending, so body never outgrows the limit even when no length was declared.
    if (body.size() + chunk->size() > kMetadataLimit) co_return too_large();
    body += *chunk;
  }
  co_return body;
}

}  // namespace launcher::minecraft::meta
