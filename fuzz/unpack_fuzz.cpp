// A natives jar's bytes, unpacked as a launch unpacks them: into a fresh
// temporary folder, under the real limits, and removed again after. Whatever
// the bytes, an unpack that fails leaves nothing behind, and one that
// succeeds stays within the bounds on files, folders, depth and blocks.
// Run under a memory and a time limit (scripts/fuzz, and the replay of the
// seeds in the test suite), a name that costs more than its bytes shows.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "launch/natives.h"
#include "platform/unpacked_files.h"

namespace {

namespace fs = std::filesystem;

struct Tally {
  std::size_t files = 0;
  std::size_t folders = 0;
  std::size_t depth = 0;
};

// Removes the entries of folder, removing files at once and naming the
// folders to enter next.
std::vector<std::string> remove_files_in(int folder, Tally& tally) {
  std::vector<std::string> folders;
  DIR* listing = ::fdopendir(::dup(folder));
  if (!listing) return folders;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back(name);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
      ++tally.files;
    }
  }
  ::closedir(listing);
  return folders;
}

// Empties the folder at path, counting what it held. One descriptor is held
// at a time and the way back is "..", so a tree deeper than any path the
// system can name is removed as well.
Tally remove_inside(const fs::path& path) {
  Tally tally;
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return tally;
  std::vector<std::vector<std::string>> pending{remove_files_in(folder, tally)};
  std::vector<std::string> way;  // the names from path down to folder
  for (;;) {
    if (!pending.back().empty()) {
      const std::string& name = pending.back().back();
      const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) {
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        pending.back().pop_back();
        continue;
      }
      ::close(folder);
      folder = inner;
      way.push_back(name);
      ++tally.folders;
      tally.depth = std::max(tally.depth, way.size());
      pending.push_back(remove_files_in(folder, tally));
      continue;
    }
    pending.pop_back();
    if (way.empty()) break;
    const int outer = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = outer;
    ::unlinkat(folder, way.back().c_str(), AT_REMOVEDIR);
    way.pop_back();
    pending.back().pop_back();
  }
  ::close(folder);
  return tally;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  // Each written file is flushed to disk; in memory that costs nothing, and
  // a run goes through thousands of inputs.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "hearthlode-unpack-XXXXXX").string();
  fuzz::check(::mkdtemp(pattern.data()) != nullptr, "a fresh temporary folder is made");
  const fs::path dir = pattern, jar = dir / "natives.jar", natives = launch::natives_dir(dir, "1.0");
  {
    std::ofstream out(jar, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  const bool unpacked = launch::extract_natives(natives, {{jar, {}}}).has_value();
  const Tally left = remove_inside(natives);
  if (!unpacked) {
    fuzz::check(left.files == 0 && left.folders == 0, "a refused or stopped unpack leaves nothing behind");
  } else {
    fuzz::check(left.files <= platform::kUnpackedFileLimit, "an unpack holds at most the files it may");
    fuzz::check(left.depth < platform::kUnpackedDepthLimit, "an unpack's folders are no deeper than the bound");
    fuzz::check((left.files + left.folders) * platform::kUnpackedBlock <= launch::kNativesTotalLimit,
                "every file and folder fits the total at a block each");
  }
  remove_inside(dir);
  ::rmdir(dir.c_str());
  return 0;
}
