// The game publisher's Java-runtime index and runtime manifests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "records/record.h"

namespace launcher::minecraft::java {

struct ManifestRef {
  std::string sha1;
  std::string url;
  bool operator==(const ManifestRef&) const = default;
};

struct RuntimeEntry {
  ManifestRef manifest;
  bool operator==(const RuntimeEntry&) const = default;
};

// platform -> component -> entries (only the first is used)
using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<RuntimeEntry>>>;

struct RawDownload {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const RawDownload&) const = default;
};

struct RuntimeDownloads {
  RawDownload raw;
  bool operator==(const RuntimeDownloads&) const = default;
};

// One entry of a manifest, told apart by its "type": "file" (with downloads
// and the executable flag), "directory", or "link" (with its target).
struct RuntimeFile {
  enum class Kind { file, directory, link };
  Kind kind = Kind::file;
  std::optional<RuntimeDownloads> downloads;  // file
  bool executable = false;                    // file
  std::optional<std::string> target;          // link
  bool operator==(const RuntimeFile&) const = default;
};

struct RuntimeManifest {
  std::map<std::string, RuntimeFile> files;  // by path relative to the runtime folder
  bool operator==(const RuntimeManifest&) const = default;
};

// "Bad metadata from {host}: {reader's text}" on failure.
Result<RuntimeIndex> parse_runtime_index(std::string_view url, std::string_view bytes);
Result<RuntimeManifest> parse_runtime_manifest(std::string_view url, std::string_view bytes);

}  // namespace launcher::minecraft::java

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::java::ManifestRef> = [] {
  using minecraft::java::ManifestRef;
  return record<ManifestRef>("ManifestRef", required("sha1", &ManifestRef::sha1), required("url", &ManifestRef::url))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::java::RuntimeEntry> = [] {
  using minecraft::java::RuntimeEntry;
  return record<RuntimeEntry>("RuntimeEntry", required("manifest", &RuntimeEntry::manifest)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::java::RawDownload> = [] {
  using minecraft::java::RawDownload;
  return record<RawDownload>("RawDownload", required("sha1", &RawDownload::sha1),
                             required("size", &RawDownload::size), required("url", &RawDownload::url))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::java::RuntimeDownloads> = [] {
  using minecraft::java::RuntimeDownloads;
  return record<RuntimeDownloads>("RuntimeDownloads", required("raw", &RuntimeDownloads::raw)).object_only();
}();

template <>
struct converter<minecraft::java::RuntimeFile> {
  static Result<minecraft::java::RuntimeFile> read(const Gathered& value);
  static nlohmann::json write(const minecraft::java::RuntimeFile& file);
};

template <>
inline constexpr auto describe<minecraft::java::RuntimeManifest> = [] {
  using minecraft::java::RuntimeManifest;
  return record<RuntimeManifest>("RuntimeManifest", required("files", &RuntimeManifest::files)).object_only();
}();

}  // namespace launcher::records
