#include <system_error>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "core/quoted_text.h"
#include "minecraft/meta/metadata_cache.h"
#include "platform/digest.h"
#include "platform/file_beneath.h"
#include "platform/whole_file.h"

namespace launcher::minecraft::meta {

namespace fs = std::filesystem;

namespace {

runtime::Task<std::optional<std::string>> read_cache(fs::path cache) {
  auto read = [cache = std::move(cache)] { return platform::read_file_bytes(cache); };
  co_return co_await runtime::run_blocking(std::move(read));
}

// Written through a temporary file, so that a crash never leaves a torn
// copy that a later offline launch would have to read. A copy that already
// holds these bytes is left alone: a document fetched on every launch would
// otherwise cost a flush to the disk each time, and right after a large
// download that flush waits for everything it wrote.
runtime::Task<void> write_cache(CacheFile cache, std::string bytes) {
  auto write = [cache = std::move(cache), bytes = std::move(bytes)] {
    if (auto old = platform::read_file_bytes(cache.path); old && *old == bytes) return;
    log_if_failed("metadata", platform::write_file_beneath(cache.root, cache.path, bytes));
  };
  co_await runtime::run_blocking(std::move(write));
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return platform::sha1_hex(bytes); }

Result<VersionJson> parse_version_json(std::string_view url, std::string_view bytes) {
  return parse_metadata<VersionJson>(url, [&] { return version_json_from_text(bytes); });
}

runtime::Task<std::optional<Result<void>>> read_checked_cache(
    fs::path path, std::string sha1, std::function<Result<void>(std::string_view bytes)> read) {
  // One job on the blocking pool: an asset index takes milliseconds to
  // decode, and on a runtime worker that would hold up every task beside it
  // (the Java runtime's documents arriving, say) and cost one more
  // hand-over. The job holds copies of what it uses: its caller may be torn
  // down (at shutdown) before it returns.
  auto from_cache = [path = std::move(path), want = std::move(sha1),
                     read = std::move(read)]() -> std::optional<Result<void>> {
    auto cached = platform::read_file_bytes(path);
    if (!cached || sha1_hex(*cached) != want) return std::nullopt;
    return read(*cached);
  };
  co_return co_await runtime::run_blocking(std::move(from_cache));
}

runtime::Task<Result<void>> load_metadata_bytes(http::Client& client, std::string url,
                                                std::optional<std::string> sha1, CacheFile cache,
                                                std::function<Result<void>(std::string_view bytes)> read) {
  if (sha1) {
    auto reading = read_checked_cache(cache.path, *sha1, read);
    auto used = co_await std::move(reading);
    if (used) co_return std::move(*used);
  }

  auto fetch = fetch_bytes(client, url);
  auto fetched = co_await std::move(fetch);
  if (fetched) {
    if (sha1 && sha1_hex(*fetched) != *sha1) co_return fail(fmt::format("Checksum mismatch for {}", bounded_text(url, kAddressChars)));
    CO_TRY(read(*fetched));
    co_await write_cache(std::move(cache), std::move(*fetched));
    co_return Result<void>{};
  }

  auto cached = co_await read_cache(std::move(cache.path));
  if (!cached) co_return fail(std::move(fetched).error());
  co_return read(*cached);
}

runtime::Task<Result<VersionJson>> load_version_json(http::Client& client, std::string url,
                                                     std::optional<std::string> sha1, CacheFile cache) {
  auto load = load_metadata<VersionJson>(client, std::move(url), std::move(sha1), std::move(cache),
                                         &parse_version_json);
  co_return co_await std::move(load);
}

}  // namespace launcher::minecraft::meta
