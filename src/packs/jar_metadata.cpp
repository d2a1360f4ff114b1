/*
 * Describes a mod jar from the first of fabric.mod.json, quilt.mod.json and mcmod.info that can be
 * read as JSON. One function per format maps its document to Fields, using child and usable_text,
 * which answer nothing for a missing key or a wrong type instead of throwing. A name is required;
 * the icon is loaded last from the same archive, and its failure costs only the icon.
 */
#include "packs/jar_metadata.h"

#include <limits>

#include "core/utf8.h"
#include "platform/base64.h"
#include "records/record.h"

namespace launcher::packs {
namespace {

// A JSON string of at least one character; anything else is no value.
std::optional<std::string> usable_text(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

// Accepts null so that lookups can be chained without a check at each level. The result points
// into the document, which must outlive it.
const nlohmann::json* child(const nlohmann::json* value, const char* key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// An icon size key: digits with one optional leading "+", at most 2^32-1;
// anything else counts as 0.
std::uint32_t icon_size(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so n never exceeds 4294967295 before a step and the next value, at
    // most 42949672959, fits 64 bits. "4294967296" counts as 0.
    if (n > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

std::optional<std::string> load_icon(const platform::ZipArchive& archive, std::string path) {
  // Entry names are looked up without a leading slash: "/assets/icon.png" becomes
  // "assets/icon.png", and a path of slashes alone becomes empty.
  const auto start = path.find_first_not_of('/');
  path.erase(0, start == std::string::npos ? path.size() : start);
  auto declared = archive.declared_size(path);
  // The declared size refuses a large icon before anything is read; the read below is given the
  // same limit.
  if (!declared || *declared > kIconEntryLimit) return std::nullopt;
  auto png = archive.read(path, kIconEntryLimit);
  if (!png || !png->starts_with("\x89PNG")) return std::nullopt;
  return platform::png_data_url(*png);
}

struct Fields {
  std::optional<std::string> name;
  std::string version;
  std::optional<std::string> icon_path;
};

Fields fabric_fields(const nlohmann::json& doc) {
  Fields f;
  f.name = usable_text(child(&doc, "name"));
  if (!f.name) f.name = usable_text(child(&doc, "id"));
  f.version = usable_text(child(&doc, "version")).value_or("");
  if (auto* icon = child(&doc, "icon")) f.icon_path = pick_icon_path(*icon);
  return f;
}

// The name and icon sit in quilt_loader.metadata, but the id and version sit directly in
// quilt_loader.
Fields quilt_fields(const nlohmann::json& doc) {
  Fields f;
  const auto* loader = child(&doc, "quilt_loader");
  const auto* metadata = child(loader, "metadata");
  f.name = usable_text(child(metadata, "name"));
  if (!f.name) f.name = usable_text(child(loader, "id"));
  f.version = usable_text(child(loader, "version")).value_or("");
  if (auto* icon = child(metadata, "icon")) f.icon_path = pick_icon_path(*icon);
  return f;
}

// Accepts a top-level array or an object with a modList array, and uses the first entry only. With
// neither, entry stays null and no field gets a value.
Fields mcmod_fields(const nlohmann::json& doc) {
  const nlohmann::json* entry = nullptr;
  if (doc.is_array() && !doc.empty()) {
    entry = &doc.front();
  } else if (const auto* list = child(&doc, "modList"); list && list->is_array() && !list->empty()) {
    entry = &list->front();
  }
  Fields f;
  f.name = usable_text(child(entry, "name"));
  f.version = usable_text(child(entry, "version")).value_or("");
  f.icon_path = usable_text(child(entry, "logoFile"));
  return f;
}

}  // namespace

std::optional<nlohmann::json> read_json_entry(const platform::ZipArchive& archive, std::string_view name) {
  auto text = archive.read(name, kMetadataEntryLimit);
  if (!text || !is_valid_utf8(*text) || text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto doc = records::parse_value(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<std::string> pick_icon_path(const nlohmann::json& icon) {
  if (auto path = usable_text(&icon)) return path;
  if (!icon.is_object() || icon.empty()) return std::nullopt;
  // nlohmann::json keeps object keys in ascending byte order.
  const nlohmann::json* chosen = nullptr;
  std::uint32_t chosen_size = 0;
  for (const auto& [key, value] : icon.items()) {
    const std::uint32_t size = icon_size(key);
    // Sizes are compared as numbers, since byte order puts "128" before "16". On a tie the later
    // key wins: "+32" sorts before "32", so "32" is chosen.
    if (!chosen || size >= chosen_size) {
      chosen = &value;
      chosen_size = size;
    }
  }
  // If the chosen size holds no usable path the answer is none; smaller sizes are not tried.
  return usable_text(chosen);
}

std::optional<JarMetadata> jar_metadata(std::string_view jar) {
  auto archive = platform::ZipArchive::open(jar);
  if (!archive) return std::nullopt;
  return jar_metadata(*archive);
}

std::optional<JarMetadata> jar_metadata(const platform::ZipArchive& archive) {
  std::optional<Fields> fields;
  // Only an absent or unreadable entry leads to the next format. A fabric.mod.json that parses but
  // has neither name nor id ends the search, even if mcmod.info has a name.
  if (auto doc = read_json_entry(archive, "fabric.mod.json")) fields = fabric_fields(*doc);
  else if (auto doc = read_json_entry(archive, "quilt.mod.json")) fields = quilt_fields(*doc);
  else if (auto doc = read_json_entry(archive, "mcmod.info")) fields = mcmod_fields(*doc);
  if (!fields || !fields->name) return std::nullopt;
  JarMetadata meta{.name = std::move(*fields->name), .version = std::move(fields->version), .icon = std::nullopt};
  if (fields->icon_path) meta.icon = load_icon(archive, std::move(*fields->icon_path));
  return meta;
}

}  // namespace launcher::packs
