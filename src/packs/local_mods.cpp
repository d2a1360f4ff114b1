#include "packs/local_mods.h"

#include <chrono>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/utf8.h"
#include "desktop/file_dialogs.h"
#include "packs/jar_metadata.h"
#include "packs/packs_state.h"
#include "platform/digest.h"
#include "platform/file_lock.h"
#include "platform/file_writer.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "platform/zip_archive.h"

namespace launcher::packs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJar = ".jar";
// The name the temporary copies are drawn for.
constexpr std::string_view kStagedName = "adding";
// A copy younger than this is left by the sweep even without its writer's
// lock: the lock is taken a moment after the file is made.
constexpr std::chrono::seconds kFreshStagedCopy{60};

bool keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '+';
}

bool ends_with_jar_any_case(std::string_view name) {
  return name.size() >= kJar.size() && ascii_iequals(name.substr(name.size() - kJar.size()), kJar);
}

std::string not_a_mod(std::string_view name) { return fmt::format("{} isn't a mod (.jar)", name); }

std::string too_big(std::string_view name) {
  return fmt::format("{} is too big for a mod ({} GiB at most)", name, kLargestLocalMod >> 30);
}

std::string name_without_jar(std::string name) {
  while (name.ends_with(kJar)) name.resize(name.size() - kJar.size());
  return name;
}

// The picked file copied into a temporary file of the pack-files folder and
// hashed on the way: a jar of any size costs no memory, and the copy kept
// is exactly the bytes its digest names, even if the picked file changes.
class StagedCopy {
 public:
  explicit StagedCopy(platform::OpenFolder pack_files) : folder_(std::move(pack_files)) {}
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  ~StagedCopy() {
    if (!kept_ && !name_.empty()) folder_.remove(name_);
  }

  fs::path path() const { return folder_.path() / name_; }
  std::uint64_t size() const { return size_; }

  // Fails with "Couldn't read {}: {}", with the text of a failed write, or,
  // for a file that grew past the bound while it was copied, with too_big.
  Result<void> copy_from(const fs::path& picked, std::string_view picked_name) {
    auto made = TRY(platform::create_temporary_file(folder_, kStagedName, 0644));
    name_ = std::move(made.name);
    auto writer = TRY(platform::FileWriter::adopt(std::move(made.fd), path().native(), false));
    // Held until the copy is kept or gone: a sweep by another launcher
    // leaves it however slowly a picked file is read and checked.
    writing_ = writer.lock();
    std::optional<std::string> write_failure;
    auto read = platform::read_file_in_pieces(picked, [&](const std::string& piece) -> Result<void> {
      digest_.update(piece);
      size_ += piece.size();
      Result<void> written = size_ > kLargestLocalMod ? Result<void>(fail(too_big(picked_name))) : writer.write({&piece, 1});
      if (!written) write_failure = written.error();
      return written;
    });
    if (write_failure) return fail(std::move(*write_failure));
    if (!read) return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(picked.string()), read.error()));
    return writer.close();
  }

  std::string sha1() { return digest_.finish_hex(); }

  // Puts the copy in place unless a regular file already holds that content.
  // Anything else at the name (a link, say) is replaced, never followed.
  Result<void> keep_as(const std::string& stored) {
    if (folder_.kind(stored) == platform::EntryKind::file) return {};
    TRY(folder_.rename(name_, stored));
    kept_ = true;
    writing_.reset();
    return {};
  }

 private:
  platform::OpenFolder folder_;
  std::string name_;  // the temporary file's, once made
  std::optional<platform::FileLock> writing_;
  platform::Sha1 digest_;
  std::uint64_t size_ = 0;
  bool kept_ = false;
};

// Everything that can refuse the picked file, on the file itself: a file that
// is no mod costs neither the time nor the room of a copy.
Result<void> check_picked(const fs::path& path, std::string_view picked_name, std::string_view file_name) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(path.string()), ec.message()));
  if (!ends_with_jar_any_case(file_name) || !fs::is_regular_file(status)) return fail(not_a_mod(picked_name));
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(fmt::format("Couldn't read {}: {}", utf8_lossy(path.string()), ec.message()));
  if (size > kLargestLocalMod) return fail(too_big(picked_name));
  if (!platform::ZipArchive::open_file(path)) return fail(not_a_mod(picked_name));
  // The launch refuses a mod file name that starts with "."; refused here, where
  // the player can still pick another file. (Sanitising never lengthens a name,
  // so the system's own name limit keeps it within the launch's.)
  if (file_name.starts_with('.')) return fail(fmt::format("{} isn't a mod file name", picked_name));
  return {};
}

Result<PackMod> read_local_mod(const fs::path& path, const fs::path& pack_files) {
  const std::string picked_name = utf8_lossy(path.filename().string());
  const std::string file_name = mod_file_name(picked_name);
  TRY(check_picked(path, picked_name, file_name));
  auto folder = TRY(platform::OpenFolder::open(pack_files, false));
  StagedCopy copy(std::move(folder));
  TRY(copy.copy_from(path, picked_name));
  // The copy is what the launch places: the file may have changed since it
  // was checked.
  auto archive = platform::ZipArchive::open_file(copy.path());
  if (!archive) return fail(not_a_mod(picked_name));

  auto meta = jar_metadata(*archive);
  archive.reset();
  const std::string sha1 = copy.sha1();
  TRY(copy.keep_as(sha1 + std::string(kJar)));

  PackMod mod;
  mod.id = sha1.substr(0, 12);
  mod.name = meta ? meta->name : name_without_jar(file_name);
  mod.fileName = file_name;
  mod.version = meta ? meta->version : "";
  mod.source = std::string(kLocalSource);
  mod.sha1 = sha1;
  mod.size = copy.size();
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
  // Copies a killed launcher left halfway go before new ones are made.
  if (const auto folder = platform::OpenFolder::open(pack_files, false)) {
    const std::string names[] = {std::string(kStagedName)};
    platform::remove_abandoned_temporaries(*folder, {.min_age = kFreshStagedCopy, .names = names});
  }
  std::vector<PackMod> mods;
  mods.reserve(paths.size());
  for (const auto& path : paths) {
    auto mod = TRY(read_local_mod(path, pack_files));
    mods.push_back(std::move(mod));
  }
  return mods;
}

runtime::Task<Result<commands::JsonText>> pack_add_files(App app) {
  auto& dialogs = app.state<desktop::FileDialogs>();
  desktop::FilesDialog dialog{.title = "Add mods", .filters = {{"Mods", {"*.jar"}}}, .multiple = true};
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
