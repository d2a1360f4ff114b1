// The libraries of a version document: records, maven coordinates and the
// planned download of a library's main file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minecraft/download/download_item.h"
#include "minecraft/meta/arguments.h"
#include "records/record.h"

namespace launcher::minecraft::meta {

struct Artifact {
  std::optional<std::string> path;  // relative to the libraries folder, "/" between folders
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string url;
  bool operator==(const Artifact&) const = default;
};

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  std::optional<std::map<std::string, Artifact>> classifiers;
  bool operator==(const LibraryDownloads&) const = default;
};

struct Extract {
  std::vector<std::string> exclude;  // entry-name prefixes left packed
  bool operator==(const Extract&) const = default;
};

struct Library {
  std::string name;  // group:artifact:version[:classifier][@extension]
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;  // maven repository base
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::vector<Rule> rules;
  std::optional<std::map<std::string, std::string>> natives;  // os name -> classifier
  std::optional<Extract> extract;
  bool operator==(const Library&) const = default;
};

// The relative path of a coordinate's file, or none with fewer than three
// parts. The text is not checked: callers join it with safe_join.
std::optional<std::string> maven_path(std::string_view coordinate);

// A library's identity when a loader's libraries replace the game's: group,
// artifact and classifier, without the version.
std::string library_key(std::string_view name);

// The library's main file under the libraries folder, or none (a natives-only
// library, a coordinate without a path, or a path that would leave the
// folder). default_repository serves libraries that name no url.
std::optional<download::DownloadItem> library_download(const Library& library,
                                                       const std::filesystem::path& libraries_folder,
                                                       std::string_view default_repository);

// The address of a file under a maven repository: base without its trailing
// "/" characters, "/", the relative path.
std::string maven_url(std::string_view base, std::string_view relative_path);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::Artifact> = [] {
  using minecraft::meta::Artifact;
  return record<Artifact>("Artifact", member("path", &Artifact::path), member("sha1", &Artifact::sha1),
                          member("size", &Artifact::size), required("url", &Artifact::url))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::LibraryDownloads> = [] {
  using minecraft::meta::LibraryDownloads;
  return record<LibraryDownloads>("LibraryDownloads", member("artifact", &LibraryDownloads::artifact),
                                  member("classifiers", &LibraryDownloads::classifiers))
      .object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::Extract> = [] {
  using minecraft::meta::Extract;
  return record<Extract>("Extract", member("exclude", &Extract::exclude)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::Library> = [] {
  using minecraft::meta::Library;
  return record<Library>("Library", required("name", &Library::name), member("downloads", &Library::downloads),
                         member("url", &Library::url), member("sha1", &Library::sha1),
                         member("size", &Library::size), member("rules", &Library::rules),
                         member("natives", &Library::natives), member("extract", &Library::extract))
      .object_only();
}();

}  // namespace launcher::records
