// The file an item streams into before it is put in place: "<target>.part"
// beside the target. Every method blocks and belongs on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/digest.h"
#include "platform/file_writer.h"

namespace launcher::download {

class PartFile {
 public:
  PartFile(const std::filesystem::path& target, bool executable);

  const std::filesystem::path& path() const { return part_; }

  // Adds the pieces to the digest and writes them. The file is created (or
  // emptied) by the first write, together with any missing folder above it,
  // so a small body costs one job in all.
  Result<void> append(std::span<const std::string> pieces);

  // Writes the last pieces, closes the file, checks the digest when one is
  // expected (deleting the file on a mismatch) and renames it over the target.
  Result<void> finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1,
                      const std::filesystem::path& target);

  // Closes and deletes the part file; a failure to delete is ignored.
  void discard();

 private:
  std::filesystem::path part_;
  bool executable_;
  std::optional<platform::FileWriter> file_;
  platform::Sha1 digest_;
};

// Creates the folder and every missing folder above it.
Result<void> create_folders(const std::filesystem::path& folder);

}  // namespace launcher::download
