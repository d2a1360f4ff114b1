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

// With an expected SHA-1: the cache file when its digest matches (read
// whatever it holds), else a download that must match ("Checksum mismatch
// for {url}"). Without one: a download first. Either way a failed download
// falls back to the cache file as it is, unchecked.
template <class T>
runtime::Task<Result<T>> load_metadata(http::Client& client, std::string url, std::optional<std::string> sha1,
                                       CacheFile cache, MetadataReader<T> reader) {
  auto kept = std::make_shared<std::optional<T>>();
  std::function<Result<void>(std::string_view)> read = [kept, reader, url](std::string_view bytes) -> Result<void> {
    auto value = TRY(reader(url, bytes));
    kept->emplace(std::move(value));
    return {};
  };
  auto load = load_metadata_bytes(client, url, std::move(sha1), std::move(cache), std::move(read));
  auto loaded = co_await std::move(load);
  CO_TRY(std::move(loaded));
  co_return std::move(**kept);
}

runtime::Task<Result<VersionJson>> load_version_json(http::Client& client, std::string url,
                                                     std::optional<std::string> sha1, CacheFile cache);

}  // namespace launcher::minecraft::meta
