// The files one archive unpacks, under bounds on everything they cost: each
// archive reader caps single entries, but a small crafted archive of many
// entries, or of entries named many folders deep, must not fill the disk,
// the memory or the folder tree either. Until keep() is called the files
// and folders it made are removed again when it goes, so an unpack that
// stops halfway leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/held_folders.h"
#include "platform/open_folder.h"

namespace launcher::platform {

// Every file an archive unpacks, and every folder its names hold, costs at
// least this much of its total: an empty entry still takes a block of the
// disk on common file systems, and a folder one for its own entries.
inline constexpr std::uint64_t kUnpackedBlock = 4096;
// Files one archive may unpack. A natives jar holds tens of files and an
// installer unpacks a handful of carried jars and data files; even the
// largest game jars hold some ten thousand entries, and none is unpacked.
inline constexpr std::size_t kUnpackedFileLimit = 10'000;
// Folders an entry's name may hold below the folder unpacked into. Real
// names are a few folders deep (a library's maven path about ten), and an
// unpack that is taken back walks each level.
inline constexpr std::size_t kUnpackedDepthLimit = 64;
// Folders one unpack holds open at once. A natives jar writes into a
// handful; an archive of more folders reaches the rest once per file, and
// the descriptors stay well within what a process may hold beside a
// download run's.
inline constexpr std::size_t kUnpackedHeldFolders = 64;

struct UnpackOptions {
  // Folders below root that the caller named itself, above the folder the
  // archive's names start from (natives/<version> unpacked beneath
  // natives/): the depth bound counts the archive's own folders only.
  std::size_t outer_levels = 0;
  // Each file is flushed to the disk before it is put in place. Files that
  // are checked and unpacked again whenever they are found wrong skip that:
  // one a crash tore is put right the next time it is looked at.
  bool sync_each_file = true;
};

class UnpackedFiles {
 public:
  // archive_name is how the sentence of a refusal names the archive.
  UnpackedFiles(std::string archive_name, std::uint64_t total_limit, UnpackOptions options = {});
  ~UnpackedFiles();
  UnpackedFiles(const UnpackedFiles&) = delete;
  UnpackedFiles& operator=(const UnpackedFiles&) = delete;

  // Counts the file target beneath root, bytes long, before its bytes are
  // read: the file and each folder its name holds that no earlier file of
  // this archive named take their blocks of the total. Refused with a
  // sentence naming the archive: a name longer than a path the system can
  // hold (or one of its names longer than a file name can be), deeper than
  // kUnpackedDepthLimit folders, more than kUnpackedFileLimit files, or "{}
  // unpacks to more than {} MiB." once the total would pass the limit.
  Result<void> count(const std::filesystem::path& root, const std::filesystem::path& target, std::uint64_t bytes);
  // Writes bytes as the file target beneath root, which count() took (its
  // missing folders first, each reached without following a link, then a
  // temporary file renamed over it) and remembers the folders it made and
  // the file. A folder held open from an earlier write that is no longer
  // the one at its path is walked to again. Failures are the system's text,
  // or a sentence naming a folder that couldn't be reached.
  Result<void> write(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes);
  // The same with what fill writes to the file's descriptor, piece by piece,
  // so that a large file never has to fit in memory; fill answers the
  // failure it met. fill must write no more than count() was told.
  Result<void> write(const std::filesystem::path& root, const std::filesystem::path& target,
                     const std::function<Result<void>(int fd)>& fill);
  // Whether a write has put a file in place.
  // The unpack succeeded: what it wrote stays.
  void keep();

 private:
  // One folder the archive's names reach, a root or beneath one.
  struct Folder {
    std::map<std::string, std::size_t, std::less<>> folders;  // by name, as indexes into folders_
    std::vector<std::string> files;                           // written into it
    bool made = false;                                        // by this unpack's mkdirat
  };
  Result<std::vector<std::string_view>> names_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& target) const;
  std::size_t root_index(const std::filesystem::path& root);
  Result<void> charge(std::uint64_t bytes);
  // The folder named beneath parent, added and charged a block when new.
  Result<std::size_t> reach(std::size_t parent, std::string_view name);
  class Made;

  // The folder target is written into, still at its path; notes the
  // folders the walk to it made.
  Result<std::shared_ptr<const OpenFolder>> reach_folder(const std::filesystem::path& root,
                                                         const std::filesystem::path& target,
                                                         const std::vector<std::string_view>& names);
  // The index of the folder the file the names end with goes into; the last
  // `made` folders on the way to it are marked as made here.
  Result<std::size_t> folder_index(const std::filesystem::path& root, const std::vector<std::string_view>& names,
                                std::size_t made);

  std::string archive_name_;
  std::uint64_t total_limit_;
  UnpackOptions options_;
  // An archive lists the files of one folder together: most writes find
  // their folder held open.
  HeldFolders held_{kUnpackedHeldFolders};
  std::uint64_t total_ = 0;
  std::size_t files_counted_ = 0;
  bool kept_ = false;
  std::vector<std::pair<std::filesystem::path, std::size_t>> roots_;  // with their index into folders_
  std::vector<Folder> folders_;
};

}  // namespace launcher::platform
