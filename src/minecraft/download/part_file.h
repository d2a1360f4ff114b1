// The file an item streams into before it is put in place: "<target>.part"
// beside the target. It is the body's sink, so it is written on the HTTP
// client's I/O thread as the pieces arrive, and its SHA-1 is computed on the
// way; only a complete and correct file is renamed over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/body_sink.h"
#include "minecraft/download/download_item.h"
#include "platform/digest.h"
#include "platform/file_writer.h"

namespace launcher::download {

// Where the item with this target is written until it is complete.
std::filesystem::path part_file_path(const std::filesystem::path& target);

class PartFile final : public http::BodySink {
 public:
  // What it writes is added to progress->bytes as it goes.
  PartFile(const DownloadItem& item, std::shared_ptr<DownloadProgress> progress);

  // The file is created (or emptied) by the first piece, together with any
  // missing folder above it.
  Result<void> write(std::string_view piece) override;
  // Closes the file, checks the digest when one is expected and renames it
  // over the target; on any failure the part file is deleted. An empty body
  // makes an empty file.
  Result<void> finish() override;
  // Closes and deletes the part file, if it made one; a failure to delete is
  // ignored.
  void abandon() override;

  // Bytes written so far; read once the transfer has ended.
  std::uint64_t written() const { return written_; }

 private:
  Result<void> open();
  Result<void> put_in_place();

  // Kept as text: a path object splits itself into components, which for
  // thousands of files costs more than all the file's other bookkeeping.
  std::string part_;
  std::string target_;
  std::optional<std::string> sha1_;
  bool executable_;
  std::shared_ptr<DownloadProgress> progress_;
  std::optional<platform::FileWriter> file_;
  bool created_ = false;
  platform::Sha1 digest_;
  std::uint64_t written_ = 0;
};

// Creates the folder and every missing folder above it.
Result<void> create_folders(const std::filesystem::path& folder);

}  // namespace launcher::download
