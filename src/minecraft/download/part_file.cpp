#include "minecraft/download/part_file.h"

#include <system_error>

#include <fmt/format.h>

namespace launcher::download {

PartFile::PartFile(const std::filesystem::path& target, bool executable)
    : part_(target.native() + ".part"), executable_(executable) {}

Result<void> PartFile::append(std::span<const std::string> pieces) {
  if (!file_) {
    if (auto folder = part_.parent_path(); !folder.empty()) TRY(create_folders(folder));
    auto created = TRY(platform::FileWriter::create(part_, executable_));
    file_.emplace(std::move(created));
  }
  for (const auto& piece : pieces) digest_.update(piece);
  return file_->write(pieces);
}

Result<void> PartFile::finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1,
                              const std::filesystem::path& target) {
  TRY(append(pieces));
  TRY(file_->close());
  if (sha1 && digest_.finish_hex() != *sha1) {
    discard();
    return fail("checksum mismatch");
  }
  std::error_code error;
  std::filesystem::rename(part_, target, error);
  if (error) return fail(fmt::format("Couldn't move {} to {}: {}", part_.string(), target.string(), error.message()));
  return {};
}

void PartFile::discard() {
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(fmt::format("Couldn't create the folder {}: {}", folder.string(), error.message()));
  return {};
}

}  // namespace launcher::download
