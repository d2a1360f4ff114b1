// The file an item streams into before it is put in place: a temporary file
// of its own beside the target (platform::create_temporary_file), so two launchers
// fetching one file into a shared game folder never write into each
// other's. Every method blocks: it runs on the blocking pool, never on a
// thread that others wait on.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/guarded.h"
#include "core/result.h"
#include "minecraft/download/download_item.h"
#include "minecraft/download/planned_places.h"
#include "platform/digest.h"
#include "platform/file_writer.h"
#include "platform/held_folders.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"

namespace launcher::download {

// Makes a part file beside its target: create_temporary_file, unless a test
// hands over one of its own.
using PartFileMaker = std::function<Result<platform::TemporaryFile>(const platform::OpenFolder& folder,
                                                                    std::string_view target_name, int mode)>;

// The folders one run writes into, held open for the run (HeldFolders):
// the items written into one share its open folder. Each is swept on its
// first open for the part files a killed launcher left there of the names
// this run writes into it (a file of the same shape for another name is
// someone else's: another tool's, in a mods folder the player shares). Up
// to kHeldFolders stay open for the run; past that an item's folder is
// opened for it alone (and swept only once).
class RunFolders {
 public:
  static constexpr std::size_t kHeldFolders = 256;

  // A run of the files planned: their names, folder by folder, are what
  // the sweep takes leftovers of (none without a plan).
  explicit RunFolders(std::shared_ptr<const PlannedPlaces> planned = nullptr) : planned_(std::move(planned)) {}

  using Opened = platform::HeldFolders::Reached;
  // The folder `folder` (its path's text), beneath `beneath`, made if
  // missing. `again` passes over the one held, which may have been taken
  // away since it was opened, and holds the new one in its place.
  Result<Opened> open(const std::filesystem::path& beneath, std::string_view folder, bool again = false);
  // held, opened for `folder`, when it still is the folder at that path;
  // else the folder there now, opened again (HeldFolders::at_its_path).
  Result<std::shared_ptr<const platform::OpenFolder>> at_its_path(const std::filesystem::path& beneath,
                                                                  std::string_view folder,
                                                                  std::shared_ptr<const platform::OpenFolder> held);

  // Removes the folders this run made that are empty now, the deepest
  // first: a run that failed leaves none of its own behind. A folder
  // anything else has filled meanwhile stays.
  void remove_empty_made() const;

 private:
  // Notes the last `made` folders up to `folder` as the run's own, and
  // sweeps the folder opened (when given: just walked to, not found held)
  // when the run had not looked at it before.
  void note(const std::filesystem::path& beneath, std::string_view folder, std::size_t made,
            const platform::OpenFolder* opened);

  struct Made {
    std::filesystem::path beneath;
    std::filesystem::path folder;
  };
  struct Noted {
    std::unordered_set<std::string> swept;
    std::vector<Made> made;
  };
  std::shared_ptr<const PlannedPlaces> planned_;
  platform::HeldFolders held_{kHeldFolders};
  Guarded<Noted> noted_;
};

class PartFile {
 public:
  PartFile(const DownloadItem& item, PartFileMaker make, std::shared_ptr<RunFolders> folders);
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

  // Writes the last pieces, checks the digest when one is expected, renames
  // the file over the target (for an item that keeps what it finds, only
  // onto a free name) and closes it. A failure before the rename leaves the
  // file for discard(); a late write error the close reports takes the
  // placed file away again.
  Result<void> finish(std::span<const std::string> pieces, const std::optional<std::string>& sha1);

  // Closes and deletes the part file if this one made it and has not put it
  // in place; a failure to delete is ignored. Later calls do nothing.
  void discard();

  // The bytes appended so far.
  std::uint64_t written() const { return written_; }

 private:
  // Makes the part file in the target's folder, opened again once if the
  // run's open folder refuses it (taken away meanwhile, say).
  Result<platform::TemporaryFile> make_part_file();
  // Before the rename into place: when the folder the part file was made in
  // is no longer the one at the target's folder's path (moved out of the
  // game folder meanwhile), the folder there is walked to again and the
  // part file moved into it, so the file lands where the game looks.
  Result<void> follow_folder();

  // The target's path, and its folder and name as views of it: text, as a
  // path object costs a list of its parts for each of thousands of files.
  const std::string target_;
  const std::string_view folder_path_;
  const std::string_view name_;
  std::filesystem::path beneath_;
  PartFileMaker make_;
  std::string part_name_;  // the part file's, beside it, once made
  bool executable_;
  bool keep_found_;
  std::shared_ptr<RunFolders> folders_;
  std::shared_ptr<const platform::OpenFolder> folder_;  // the target's folder, once the file is made
  // Locked while open, and open until the file is renamed or deleted.
  std::optional<platform::FileWriter> file_;
  bool made_ = false;  // a part file of this one's is at part_name_
  std::uint64_t written_ = 0;
  platform::Sha1 digest_;
};

}  // namespace launcher::download
