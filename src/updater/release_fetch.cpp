/*
 * Asks the server for a release manifest and downloads the bundle it names, both as coroutines on
 * the caller's HTTP client. Failures travel back as error results, while an empty optional means
 * there is nothing newer. Each request checks the status before it uses the body, and the two size
 * limits come from the caller.
 */
#include "updater/release_fetch.h"

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "http/client.h"
#include "http/reason_phrase.h"
#include "updater/semver.h"

namespace launcher::updater {
namespace {

// A release's version goes into every status and message about it: no real
// one comes near this, and a server's megabytes must not ride along.
constexpr std::size_t kMaxVersionLength = 64;

bool is_success(int status) { return status >= 200 && status <= 299; }

std::string size_text(std::uint64_t bytes) {
  // An exact multiple of 1048576 is shown in MiB: 524288000 gives "500 MiB", while 1500000 stays
  // "1500000 bytes", so the limit is never rounded.
  constexpr std::uint64_t mib = 1 << 20;
  return bytes % mib == 0 ? fmt::format("{} MiB", bytes / mib) : fmt::format("{} bytes", bytes);
}

std::string too_large(std::uint64_t max_size) {
  return fmt::format("the update is larger than {}", size_text(max_size));
}

}  // namespace

runtime::Task<Result<std::optional<ReleaseManifest>>> ask_for_release(http::Client& client,
                                                                      std::string endpoint,
                                                                      const UpdaterConfig& config) {
  http::Request request{.url = std::move(endpoint),
                        .headers = {{"Accept", "application/json"}},
                        .timeout = config.manifest_timeout,
                        .max_body = config.max_manifest_size};
  // GCC 12 cannot compile a co_await inside CO_TRY: await first.
  auto sent = co_await client.send(std::move(request));
  auto response = CO_TRY(std::move(sent));
  // This has to come before the manifest is parsed, since a 204 answer carries no JSON body.
  if (response.status == 204) co_return std::nullopt;
  if (!is_success(response.status))
    co_return fail(fmt::format("the update server answered {}", http::status_text(response.status)));

  const std::string platform = config.platform();
  auto manifest = CO_TRY(parse_release_manifest(response.body, std::span(&platform, 1)));
  if (manifest.version.size() > kMaxVersionLength)
    co_return fail(fmt::format("the version {} is longer than {} characters", quoted_text(manifest.version),
                               kMaxVersionLength));
  auto offered = CO_TRY(parse_release_version(manifest.version));
  // A running version that cannot be read fails the whole check, even when the offered one is
  // fine.
  auto running = CO_TRY(parse_release_version(config.current_version));
  // Precedence ignores build metadata, so 1.2.0+b offered to a running 1.2.0 counts as nothing
  // new.
  if (offered <= running) co_return std::nullopt;
  co_return manifest;
}

runtime::Task<Result<std::string>> download_bundle(http::Client& client, std::string url,
                                                   std::uint64_t max_size, PieceObserver on_piece) {
  http::Request request{.url = std::move(url),
                        .headers = {{"Accept", "application/octet-stream"}},
                        .kind = http::RequestKind::file};
  auto opened = co_await client.open(std::move(request));
  auto stream = CO_TRY(std::move(opened));
  if (!is_success(stream.status()))
    co_return fail(fmt::format("Download request failed with status: {}", http::status_text(stream.status())));
  auto total = stream.content_length();
  // Refuses early on the announced length, which also bounds the reserve below; without an
  // announced length only the check in the loop applies.
  if (total && *total > max_size) co_return fail(too_large(max_size));

  std::string bundle;
  if (total) bundle.reserve(*total);
  for (;;) {
    auto next = co_await stream.next();
    auto piece = CO_TRY(std::move(next));
    if (!piece) break;
    // Every piece kept so far passed this check, so bundle.size() never exceeds max_size and the
    // subtraction cannot wrap. With a limit of 100 and 90 bytes held, a piece of 11 fails and one
    // of 10 fits.
    if (piece->size() > max_size - bundle.size()) co_return fail(too_large(max_size));
    on_piece(piece->size(), total);
    bundle += *piece;
  }
  co_return bundle;
}

}  // namespace launcher::updater
