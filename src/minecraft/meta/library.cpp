/*
 * Turns library records into planned downloads. A coordinate becomes a relative path, which serves
 * both as the place below the libraries folder and as the tail of the repository address. An
 * artifact listed in the document takes precedence over that derivation. Either way the path goes
 * through safe_join before a download is planned.
 */
#include "minecraft/meta/library.h"

#include <vector>

#include "core/ascii_text.h"
#include "core/safe_path.h"

namespace launcher::minecraft::meta {

// "a.b:c:1:x@zip" gives "a/b/c/1/c-1-x.zip"; without "@zip" the extension is "jar". Dots become
// folders in the group alone, so a version such as 1.2 stays one folder.
std::optional<std::string> maven_path(std::string_view coordinate) {
  std::string_view extension = "jar";
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  auto parts = split(coordinate, ':');
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  for (char& c : group)
    if (c == '.') c = '/';
  std::string out = group + "/" + std::string(parts[1]) + "/" + std::string(parts[2]) + "/" +
                    std::string(parts[1]) + "-" + std::string(parts[2]);
  if (parts.size() > 3) out += "-" + std::string(parts[3]);
  out += ".";
  out += extension;
  return out;
}

std::string library_key(std::string_view name) {
  auto parts = split(name, ':');
  // The version, parts[2], is left out: "g:a:1:x" and "g:a:2:x" both give "g:a:x", while "g:a:1"
  // gives "g:a" and stays a separate library.
  if (parts.size() >= 4) return std::string(parts[0]) + ":" + std::string(parts[1]) + ":" + std::string(parts[3]);
  if (parts.size() >= 2) return std::string(parts[0]) + ":" + std::string(parts[1]);
  return std::string(name);
}

std::string maven_url(std::string_view base, std::string_view relative_path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/" + std::string(relative_path);
}

std::optional<download::DownloadItem> library_download(const Library& library,
                                                       const std::filesystem::path& libraries_folder,
                                                       std::string_view default_repository) {
  const Artifact* artifact =
      library.downloads && library.downloads->artifact ? &*library.downloads->artifact : nullptr;
  // Must come before the coordinate fallback, which would otherwise plan a main file for a library
  // that has only natives.
  if (library.natives && !artifact) return std::nullopt;
  if (!artifact) {
    auto relative = maven_path(library.name);
    if (!relative) return std::nullopt;
    auto target = safe_join(libraries_folder, *relative);
    if (!target) return std::nullopt;
    return download::new_download_item(maven_url(library.url.value_or(std::string(default_repository)), *relative),
                                       libraries_folder, std::move(*target), library.sha1, library.size);
  }
  // An artifact without a path still gets its place from the coordinate, but keeps its own
  // address, checksum and size.
  auto relative = artifact->path ? std::optional<std::string>(*artifact->path) : maven_path(library.name);
  if (!relative) return std::nullopt;
  auto target = safe_join(libraries_folder, *relative);
  if (!target) return std::nullopt;
  // The document names the folders below libraries, and a link planted
  // among them must not carry the file elsewhere.
  return download::new_download_item(artifact->url, libraries_folder, std::move(*target), artifact->sha1,
                                     artifact->size);
}

}  // namespace launcher::minecraft::meta
