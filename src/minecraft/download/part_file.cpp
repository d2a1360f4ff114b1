#include "minecraft/download/part_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace launcher::download {

std::filesystem::path part_file_path(const std::filesystem::path& target) { return target.native() + ".part"; }

PartFile::PartFile(const DownloadItem& item, std::shared_ptr<DownloadProgress> progress)
    : part_(item.path.native() + ".part"),
      target_(item.path.native()),
      sha1_(item.sha1),
      executable_(item.executable),
      progress_(std::move(progress)) {}

Result<void> PartFile::open() {
  if (auto slash = part_.rfind('/'); slash != std::string::npos && slash > 0)
    TRY(create_folders(std::filesystem::path(part_.substr(0, slash))));
  file_.emplace(TRY(platform::FileWriter::create(part_, executable_)));
  created_ = true;
  return {};
}

Result<void> PartFile::write(std::string_view piece) {
  if (!file_) TRY(open());
  digest_.update(piece);
  TRY(file_->write(piece));
  written_ += piece.size();
  progress_->bytes.fetch_add(piece.size());
  return {};
}

Result<void> PartFile::finish() {
  auto done = put_in_place();
  if (!done) abandon();
  return done;
}

Result<void> PartFile::put_in_place() {
  if (!file_) TRY(open());
  TRY(file_->close());
  if (sha1_ && digest_.finish_hex() != *sha1_) return fail("checksum mismatch");
  if (std::rename(part_.c_str(), target_.c_str()) != 0)
    return fail(fmt::format("Couldn't move {} to {}: {}", part_, target_, std::generic_category().message(errno)));
  created_ = false;
  return {};
}

void PartFile::abandon() {
  file_.reset();
  if (!std::exchange(created_, false)) return;
  std::remove(part_.c_str());
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(fmt::format("Couldn't create the folder {}: {}", folder.string(), error.message()));
  return {};
}

}  // namespace launcher::download
