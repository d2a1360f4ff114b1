// The file an item streams into before it is put in place: a temporary file
// of its own beside the target (platform::create_temporary_file), so two launchers
// fetching one file into a shared game folder never write into each
// other's. Every method blocks and belongs on the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "core/guarded.h"
#include "core/result.h"
#include "minecraft/download/download_item.h"
#include "platform/digest.h"
#include "platform/file_writer.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"

namespace launcher::download {

// Makes a part file beside its target: create_temporary_file, unless a test
// hands over one of its own.
using PartFileMaker = std::function<Result<platform::TemporaryFile>(const platform::OpenFolder& folder,
                                                                    std::string_view target_name, int mode)>;

// The folders of one run that have been swept for the part files a killed
// launcher left there. Each is swept once, by the first of its items to
// write: a look through the folder for every item would cost a run of
// thousands of small files a noticeable part of its time.
class FolderSweeps {
 public:
  // Whether folder is new to the run; from here on it counts as swept.
  bool first_visit(const std::filesystem::path& folder);

 private:
  Guarded<std::unordered_set<std::string>> visited_;
};

class PartFile {
 public:
  PartFile(const DownloadItem& item, PartFileMaker make, std::shared_ptr<FolderSweeps> sweeps);
  // Discards the part file if it is still there. Only a transfer stopped
  // from outside gets here with one: its frame goes without a further step,
  // so the file is removed on whichever thread lets go of it last.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Adds the pieces to the digest and writes them. The file is made, under a
  // name of its own, by the first write, together with any missing folder above it,
  // so a small body costs one job in all. The item's own folder is reached
  // from the folder it must stay beneath without following links.
  Result<void> append(std::span<const std::string> pieces);

  // Writes the last pieces, closes the file, checks the digest when one is
  // expected and renames it over the target; for an item that keeps what it
  // finds, only onto a free name. A failure leaves the file for discard().
  Result<void> finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1);

  // Closes and deletes the part file if this one made it and has not put it
  // in place; a failure to delete is ignored. Later calls do nothing.
  void discard();

 private:
  Result<platform::OpenFolder> open_folder() const;

  std::filesystem::path target_;
  std::filesystem::path beneath_;
  std::string name_;       // the target's file name
  PartFileMaker make_;
  std::string part_name_;  // the part file's, beside it, once made
  bool executable_;
  bool keep_found_;
  std::shared_ptr<FolderSweeps> sweeps_;
  std::optional<platform::OpenFolder> folder_;  // the target's folder, once the file is made
  std::optional<platform::FileWriter> file_;
  bool made_ = false;  // a part file of this one's is at part_name_
  // Held from the file's creation until it is renamed or deleted: it tells
  // another launcher's sweep that the file is still being written.
  std::optional<platform::FileLock> writing_;
  platform::Sha1 digest_;
};

}  // namespace launcher::download
