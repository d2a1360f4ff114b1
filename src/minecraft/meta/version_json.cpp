/*
 * Reads version documents from JSON or text through their record description, and checks their
 * ids.
 */
#include "minecraft/meta/version_json.h"

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/safe_path.h"

namespace launcher::minecraft::meta {

Result<VersionJson> version_json_from_value(const nlohmann::json& value) {
  return records::from_value<VersionJson>(value);
}

Result<VersionJson> version_json_from_text(std::string_view text) { return records::parse<VersionJson>(text); }

// The id in the message is bounded, as it comes from the document itself.
Result<void> check_version_id(std::string_view named_by, std::string_view id) {
  if (is_plain_name(id)) return {};
  return fail(fmt::format("{} names its version {}, which can't be a folder name", named_by, bounded_text(id)));
}

}  // namespace launcher::minecraft::meta
