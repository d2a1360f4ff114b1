// A game version's document, as the game publisher serves it; loader
// profiles and the version profiles inside Forge installers share the form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "minecraft/meta/arguments.h"
#include "minecraft/meta/library.h"
#include "records/record.h"

namespace launcher::minecraft::meta {

struct AssetIndexRef {
  std::string id;
  std::string sha1;
  std::string url;
  bool operator==(const AssetIndexRef&) const = default;
};

struct VersionDownloads {
  Artifact client;
  bool operator==(const VersionDownloads&) const = default;
};

struct JavaVersion {
  std::string component;
  bool operator==(const JavaVersion&) const = default;
};

struct LoggingFile {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const LoggingFile&) const = default;
};

struct LoggingClient {
  std::string argument;  // holds "${path}"
  LoggingFile file;
  bool operator==(const LoggingClient&) const = default;
};

struct Logging {
  std::optional<LoggingClient> client;
  bool operator==(const Logging&) const = default;
};

struct VersionJson {
  std::string id;
  std::optional<std::string> mainClass;
  std::optional<Arguments> arguments;
  std::optional<std::string> minecraftArguments;
  std::vector<Library> libraries;
  std::optional<AssetIndexRef> assetIndex;
  std::optional<VersionDownloads> downloads;
  std::optional<JavaVersion> javaVersion;
  std::optional<Logging> logging;
  std::optional<std::string> type;
  bool operator==(const VersionJson&) const = default;
};

// A version document already parsed as JSON; refuses what the text reader
// refuses, with the reader's own description.
Result<VersionJson> version_json_from_value(const nlohmann::json& value);

// The text reader without the metadata wording (parse_version_json adds it).
Result<VersionJson> version_json_from_text(std::string_view text);

// A version id names folders and files of the game folder (versions/<id>/,
// natives/<id>) and parts of loader addresses, so only a plain name will do:
// otherwise "{named_by} names its version {id}, which can't be a folder name".
Result<void> check_version_id(std::string_view named_by, std::string_view id);

// The loader's document (child) over the game's (parent): the child's
// libraries, then the parent's whose library_key no child library has;
// argument lists parent first; every other field the child's when present.
VersionJson merge_loader_profile(VersionJson child, VersionJson parent);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::AssetIndexRef> = [] {
  using minecraft::meta::AssetIndexRef;
  return record<AssetIndexRef>("AssetIndexRef", required("id", &AssetIndexRef::id),
                               required("sha1", &AssetIndexRef::sha1), required("url", &AssetIndexRef::url))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::VersionDownloads> = [] {
  using minecraft::meta::VersionDownloads;
  return record<VersionDownloads>("VersionDownloads", required("client", &VersionDownloads::client)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::JavaVersion> = [] {
  using minecraft::meta::JavaVersion;
  return record<JavaVersion>("JavaVersion", required("component", &JavaVersion::component)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::LoggingFile> = [] {
  using minecraft::meta::LoggingFile;
  return record<LoggingFile>("LoggingFile", required("id", &LoggingFile::id), required("sha1", &LoggingFile::sha1),
                             required("size", &LoggingFile::size), required("url", &LoggingFile::url))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::LoggingClient> = [] {
  using minecraft::meta::LoggingClient;
  return record<LoggingClient>("LoggingClient", required("argument", &LoggingClient::argument),
                               required("file", &LoggingClient::file))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::Logging> = [] {
  using minecraft::meta::Logging;
  return record<Logging>("Logging", member("client", &Logging::client)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::VersionJson> = [] {
  using minecraft::meta::VersionJson;
  return record<VersionJson>(
             "VersionJson", required("id", &VersionJson::id), member("mainClass", &VersionJson::mainClass),
             member("arguments", &VersionJson::arguments),
             member("minecraftArguments", &VersionJson::minecraftArguments),
             member("libraries", &VersionJson::libraries), member("assetIndex", &VersionJson::assetIndex),
             member("downloads", &VersionJson::downloads), member("javaVersion", &VersionJson::javaVersion),
             member("logging", &VersionJson::logging), member("type", &VersionJson::type))
      .object_only();
}();

}  // namespace launcher::records
