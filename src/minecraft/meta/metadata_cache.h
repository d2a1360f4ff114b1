// Outside metadata documents through a cache file in the game folder. A
// document whose SHA-1 is known is taken from its cache file while that file
// matches; any other is downloaded on each use, and its cached copy serves
// only when the download fails. The cache holds the bytes as they came, and
// is written only after they were read successfully.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/result.h"
#include "http/client.h"
#include "minecraft/meta/version_json.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::meta {

// No metadata document comes near this; a body past it is not read on.
inline constexpr std::size_t kMetadataLimit = 64u << 20;

// One GET: the whole body, or "Couldn't reach {host}: {client's text}" when
// no answer came or its status is 400 to 599.
runtime::Task<Result<std::string>> fetch_bytes(http::Client& client, std::string url);

// The authority of an address, to name a source in messages: bounded and
// escaped, as the address comes from outside.
std::string url_host(std::string_view url);

// 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// A document's cache file: path, which lies beneath root. The folders
// between are often named by ids from the documents themselves, so the file
// is written without following a link among them; root is the launcher's
// own folder and is followed.
struct CacheFile {
  std::filesystem::path root;
  std::filesystem::path path;
};

// The reader of one document type: its failure is the "Bad metadata from
// {}: {}" of parse_metadata.
template <class T>
using MetadataReader = std::function<Result<T>(std::string_view url, std::string_view bytes)>;

// The reading rule of every metadata document: a failure of `read` is worded
// "Bad metadata from {host}: {reader's text}".
template <class T, class Read>
Result<T> parse_metadata(std::string_view url, Read&& read) {
  auto out = std::forward<Read>(read)();
  if (!out) return fail(fmt::format("Bad metadata from {}: {}", url_host(url), out.error()));
  return out;
}

Result<VersionJson> parse_version_json(std::string_view url, std::string_view bytes);

// The cache rule over bytes; `read` takes the bytes that are used and keeps
// the document it reads from them. See load_metadata.
runtime::Task<Result<void>> load_metadata_bytes(http::Client& client, std::string url,
                                                std::optional<std::string> sha1, CacheFile cache,
                                                std::function<Result<void>(std::string_view bytes)> read);

// The cache file read when its digest is `sha1`: the file is read, checked
// and decoded in one job on the blocking pool. Nothing when it is missing or
// holds other bytes.
runtime::Task<std::optional<Result<void>>> read_checked_cache(
    std::filesystem::path path, std::string sha1, std::function<Result<void>(std::string_view bytes)> read);

namespace detail {
// `reader` over bytes, keeping the document it reads in `kept`.
template <class T>
std::function<Result<void>(std::string_view)> keeping(std::shared_ptr<std::optional<T>> kept, MetadataReader<T> reader,
                                                      std::string url) {
  return [kept = std::move(kept), reader = std::move(reader),
          url = std::move(url)](std::string_view bytes) -> Result<void> {
    auto value = TRY(reader(url, bytes));
    kept->emplace(std::move(value));
    return {};
  };
}
}  // namespace detail

// With an expected SHA-1: the cache file when its digest matches (read
// whatever it holds), else a download that must match ("Checksum mismatch
// for {url}"). Without one: a download first. Either way a failed download
// falls back to the cache file as it is, unchecked.
template <class T>
runtime::Task<Result<T>> load_metadata(http::Client& client, std::string url, std::optional<std::string> sha1,
                                       CacheFile cache, MetadataReader<T> reader) {
  auto kept = std::make_shared<std::optional<T>>();
  auto read = detail::keeping(kept, std::move(reader), url);
  auto load = load_metadata_bytes(client, url, std::move(sha1), std::move(cache), std::move(read));
  auto loaded = co_await std::move(load);
  CO_TRY(std::move(loaded));
  co_return std::move(**kept);
}

// The document of a cache file that holds the bytes of `sha1`, without a
// download: nothing when the file is missing or holds other bytes.
template <class T>
runtime::Task<std::optional<Result<T>>> read_cached_metadata(std::string url, std::string sha1,
                                                            std::filesystem::path path, MetadataReader<T> reader) {
  auto kept = std::make_shared<std::optional<T>>();
  auto read = detail::keeping(kept, std::move(reader), std::move(url));
  auto reading = read_checked_cache(std::move(path), std::move(sha1), std::move(read));
  auto used = co_await std::move(reading);
  if (!used) co_return std::nullopt;
  if (!*used) co_return fail(std::move(*used).error());
  co_return std::move(**kept);
}

runtime::Task<Result<VersionJson>> load_version_json(http::Client& client, std::string url,
                                                     std::optional<std::string> sha1, CacheFile cache);

}  // namespace launcher::minecraft::meta
