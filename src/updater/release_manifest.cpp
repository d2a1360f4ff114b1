/*
 * Turns the body of an update answer into a manifest, stopping with an error at the first required
 * field it cannot read. Version, notes and date are read from the top level, while the address and
 * signature come from whichever object the platform lookup selects.
 */
#include "updater/release_manifest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "records/record.h"

namespace launcher::updater {
namespace {

// A missing member and one of another type look the same to callers: a numeric "notes" is dropped,
// and a numeric "version" is reported as not set.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view body,
                                               std::span<const std::string> platform_keys) {
  auto parsed = records::parse_value(body);
  if (!parsed || !parsed->is_object()) return fail("the update response is not a JSON object");
  const nlohmann::json& doc = *parsed;

  ReleaseManifest manifest;
  auto version = text_member(doc, "version");
  if (!version) return fail("the `version` field was not set on the updater response");
  manifest.version = *version;
  manifest.notes = text_member(doc, "notes");
  manifest.pub_date = text_member(doc, "pub_date");

  const nlohmann::json* release = &doc;
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    // Once "platforms" is present, a top-level "url" no longer counts, even if "platforms" is not
    // an object.
    release = nullptr;
    if (platforms->is_object())
      for (const auto& key : platform_keys)
        if (auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
          // Points into the parsed document, which stays unchanged until the function returns.
          release = &*it;
          break;
        }
    if (!release)
      return fail(fmt::format(
          "None of the fallback platforms `{}` were found in the response `platforms` object",
          fmt::join(platform_keys, ", ")));
  }
  auto url = text_member(*release, "url");
  if (!url) return fail("the `url` field was not set on the updater response");
  auto signature = text_member(*release, "signature");
  if (!signature) return fail("the `signature` field was not set on the updater response");
  manifest.url = *url;
  manifest.signature = *signature;
  return manifest;
}

}  // namespace launcher::updater
