/*
 * Turns the bytes of a runtime index or manifest into records, and a manifest entry to and from
 * JSON. A RuntimeFile has its own converter because its "type" decides which other keys are
 * needed: read finds that tag first, then reads the whole object again as the fields of the chosen
 * variant. Any failure comes back as a Result with a message, and the parse functions pass the
 * reader's outcome through meta::parse_metadata together with the URL.
 */
#include "minecraft/java/runtime_records.h"

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "minecraft/meta/metadata_cache.h"

namespace launcher::records {

using minecraft::java::RuntimeFile;

namespace {

// The fields of each variant; the tag is read apart.
struct FileFields {
  RuntimeFile::Kind kind{};
  std::optional<minecraft::java::RuntimeDownloads> downloads;
  bool executable = false;
};
// The target is a plain string here, so a link that was read has its optional target set;
// plan_runtime dereferences it without a check.
struct LinkFields {
  std::string target;
};

}  // namespace

// This specialization and the next must stand before converter<RuntimeFile>::read, whose
// from_value calls use them.
template <>
inline constexpr auto describe<FileFields> =
    record<FileFields>("variant RuntimeFile::File", required("downloads", &FileFields::downloads),
                       member("executable", &FileFields::executable))
        .object_only();

template <>
inline constexpr auto describe<LinkFields> =
    record<LinkFields>("variant RuntimeFile::Link", required("target", &LinkFields::target)).object_only();

Result<RuntimeFile> converter<RuntimeFile>::read(const Gathered& value) {
  if (!value.is_object())
    return fail(fmt::format("invalid type: {}, expected internally tagged enum RuntimeFile", value.type_name()));
  // The value keeps a repeated key twice; find() sees only the first.
  auto tag = value.end();
  // Walks all members instead of stopping at the first match, so a second "type" is rejected even
  // when both hold the same text. end() stands for "not found yet".
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() != "type") continue;
    if (tag != value.end()) return fail("duplicate field `type`");
    tag = it;
  }
  if (tag == value.end()) return fail("missing field `type`");
  if (!tag->is_string())
    return fail(fmt::format("invalid type: {}, expected variant identifier", tag->type_name()));
  const auto& type = tag->get_ref<const std::string&>();
  // A directory needs nothing but its tag, so its other keys are not examined here.
  if (type == "directory") return RuntimeFile{.kind = RuntimeFile::Kind::directory};
  if (type == "file") {
    auto fields = TRY(from_value<FileFields>(value));
    return RuntimeFile{.kind = RuntimeFile::Kind::file, .downloads = std::move(fields.downloads),
                       .executable = fields.executable};
  }
  if (type == "link") {
    auto fields = TRY(from_value<LinkFields>(value));
    return RuntimeFile{.kind = RuntimeFile::Kind::link, .target = std::move(fields.target)};
  }
  return fail(fmt::format("unknown variant `{}`, expected one of `file`, `directory`, `link`", bounded_text(type)));
}

nlohmann::json converter<RuntimeFile>::write(const RuntimeFile& file) {
  switch (file.kind) {
    // The inner pair begins with a string, so the JSON library builds the object {"type":
    // "directory"} and not a nested array.
    case RuntimeFile::Kind::directory: return {{"type", "directory"}};
    case RuntimeFile::Kind::link: return {{"type", "link"}, {"target", file.target.value_or("")}};
    case RuntimeFile::Kind::file: break;
  }
  nlohmann::json out = {{"type", "file"}, {"executable", file.executable}};
  // A file record without downloads is written without the key, while executable is written even
  // when false.
  if (file.downloads) out["downloads"] = to_value(*file.downloads);
  return out;
}

}  // namespace launcher::records

namespace launcher::minecraft::java {

Result<RuntimeIndex> parse_runtime_index(std::string_view url, std::string_view bytes) {
  return meta::parse_metadata<RuntimeIndex>(url, [&] { return records::parse<RuntimeIndex>(bytes); });
}

Result<RuntimeManifest> parse_runtime_manifest(std::string_view url, std::string_view bytes) {
  return meta::parse_metadata<RuntimeManifest>(url, [&] { return records::parse<RuntimeManifest>(bytes); });
}

}  // namespace launcher::minecraft::java
