#include "packs/local_mods.h"

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/utf8.h"
#include "packs/jar_metadata.h"
#include "packs/packs_state.h"
#include "platform/digest.h"
#include "platform/file_dialogs.h"
#include "platform/whole_file.h"
#include "platform/zip_archive.h"

namespace launcher::packs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJar = ".jar";

bool keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '+';
}

bool ends_with_jar_any_case(std::string_view name) {
  return name.size() >= kJar.size() && ascii_iequals(name.substr(name.size() - kJar.size()), kJar);
}

std::string not_a_mod(std::string_view name) { return fmt::format("{} isn't a mod (.jar)", name); }

std::string name_without_jar(std::string name) {
  while (name.ends_with(kJar)) name.resize(name.size() - kJar.size());
  return name;
}

Result<PackMod> read_local_mod(const fs::path& path, const fs::path& pack_files) {
  auto content = platform::read_whole_file(path);
  if (!content) return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(path.string()), content.error()));
  const std::string bytes = std::move(*content);
  const std::string picked_name = utf8_lossy(path.filename().string());
  const std::string file_name = mod_file_name(picked_name);
  if (!ends_with_jar_any_case(file_name) || !platform::ZipArchive::open(bytes)) return fail(not_a_mod(picked_name));
  // The launch refuses a mod file name that starts with "."; refused here, where
  // the player can still pick another file. (Sanitising never lengthens a name,
  // so the system's own name limit keeps it within the launch's.)
  if (file_name.starts_with('.'))
    return fail(fmt::format("{} isn't a mod file name", picked_name));

  const std::string sha1 = platform::sha1_hex(bytes);
  const fs::path stored = pack_files / (sha1 + std::string(kJar));
  std::error_code ec;
  if (!fs::is_regular_file(stored, ec)) TRY(platform::write_file_atomic(stored, bytes));

  auto meta = jar_metadata(bytes);
  PackMod mod;
  mod.id = sha1.substr(0, 12);
  mod.name = meta ? meta->name : name_without_jar(file_name);
  mod.fileName = file_name;
  mod.version = meta ? meta->version : "";
  mod.source = std::string(kLocalSource);
  mod.sha1 = sha1;
  mod.size = bytes.size();
  if (meta) mod.icon = meta->icon;
  return mod;
}

}  // namespace

std::string mod_file_name(std::string_view picked_name) {
  std::string out;
  std::size_t at = 0;
  while (at < picked_name.size()) {
    auto c = decode_utf8_char(picked_name.substr(at));
    const std::size_t length = c ? c->length : 1;
    out += c && keeps(c->code) ? picked_name[at] : '_';
    at += length;
  }
  if (ends_with_jar_any_case(out)) out.replace(out.size() - kJar.size(), kJar.size(), kJar);
  return out;
}

Result<std::vector<PackMod>> read_local_mods(const std::vector<fs::path>& paths, const fs::path& pack_files) {
  std::vector<PackMod> mods;
  mods.reserve(paths.size());
  for (const auto& path : paths) mods.push_back(TRY(read_local_mod(path, pack_files)));
  return mods;
}

runtime::Task<Result<commands::JsonText>> pack_add_files(App app) {
  auto& dialogs = app.state<platform::FileDialogs>();
  platform::FilesDialog dialog{.title = "Add mods", .filters = {{"Mods", {"*.jar"}}}, .multiple = true};
  auto answered = co_await dialogs.pick_files(std::move(dialog));
  std::vector<fs::path> picked = CO_TRY(std::move(answered));
  if (picked.empty()) co_return commands::JsonText{"[]"};
  auto folder = pack_files_dir();
  fs::path pack_files = CO_TRY(std::move(folder));
  // Named first: g++ 12 destroys a lambda with captures inside a co_await expression twice.
  auto job = [picked = std::move(picked), pack_files = std::move(pack_files)] {
    return read_local_mods(picked, pack_files);
  };
  auto read = co_await runtime::run_blocking(std::move(job));
  auto mods = CO_TRY(std::move(read));
  co_return commands::JsonText{pack_mods_json(mods)};
}

}  // namespace launcher::packs
