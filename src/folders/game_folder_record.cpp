/*
 * Keeps the chosen game folder as a record file in the launcher's data root, where no file stands
 * for the default place. Reading answers none on a failure, so its callers fall back to the
 * default, while writing passes the failure on.
 */
#include "folders/game_folder_record.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "folders/data_files.h"
#include "folders/data_folder.h"
#include "platform/open_folder.h"
#include "platform/path_changes.h"
#include "records/record_file.h"

namespace launcher::folders {
namespace {

constexpr std::string_view kFileName = kGameFolderFile;

}  // namespace

std::optional<std::filesystem::path> read_game_folder() {
  auto root = launcher_data_root();
  if (!root) return std::nullopt;
  auto record = records::read_record_file<GameFolder>(*root / kFileName);
  // A damaged record looks just like an absent one here: game_folder_info then reports the default
  // folder.
  if (!record) return std::nullopt;
  return std::filesystem::path(record->path);
}

Result<void> write_game_folder(const std::optional<std::filesystem::path>& folder) {
  const auto root = TRY(launcher_data_root());
  auto file = root / kFileName;
  if (!folder) {
    TRY(platform::remove_file(file));  // a file that is not there is no error
    // On disk before a move removes the old tree the record named.
    if (auto root_folder = platform::OpenFolder::open(root, false)) root_folder->sync();
    return {};
  }
  auto text = folder->string();
  // Checked before the file is touched, so a path that the record can't hold as text leaves the
  // earlier record in force.
  if (!is_valid_utf8(text)) return fail("path contains invalid UTF-8 characters");
  return records::write_record_file(file, GameFolder{std::move(text)});
}

std::optional<std::filesystem::path> game_folder_to_claim() {
  auto folder = current_game_folder();
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

}  // namespace launcher::folders
