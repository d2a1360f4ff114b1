#include "minecraft/meta/version_json.h"

namespace launcher::minecraft::meta {

Result<VersionJson> version_json_from_value(const nlohmann::json& value) {
  return records::from_value<VersionJson>(value);
}

Result<VersionJson> version_json_from_text(std::string_view text) { return records::parse<VersionJson>(text); }

}  // namespace launcher::minecraft::meta
