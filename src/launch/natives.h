// The game's folders made at start, and the native libraries unpacked from
// the natives jars of older game versions into <game folder>/natives/<id>.
#pragma once

#include <cstdint>
#include <atomic>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "launch/launch_plan.h"

namespace launcher::launch {

// An entry larger than this is refused: native libraries are a few MiB, and
// a jar must not be able to fill the disk through one entry.
inline constexpr std::uint64_t kNativeEntryLimit = 256ull << 20;
// Nor through many: what one jar unpacks in all is held to this.
inline constexpr std::uint64_t kNativesTotalLimit = 512ull << 20;

// <game folder>/natives/<version id>
std::filesystem::path natives_dir(const std::filesystem::path& game_folder, const std::string& version_id);

// The instance folder and the four empty folders the game expects in the
// natives folder: java, jna, lwjgl and netty. The instance folder is made
// as make_instance_folder makes it, the natives folder below natives/
// without following a link.
Result<void> prepare_game_folders(const std::filesystem::path& instance_folder,
                                  const std::filesystem::path& natives_folder);

// Unpacks every jar in order. Folder entries, entries under an excluded
// prefix, names that would leave the folder ("/" and "\" both separate) and
// entries that are not regular files are skipped; a file that already holds
// the same bytes is left untouched. A jar that would unpack more than the
// total limit (every file and folder taking at least a block), more files
// than platform::kUnpackedFileLimit, or a name deeper or longer than a file
// system holds unpacks nothing, and one that fails halfway leaves none of
// its files or folders behind. A cancel (when given) is looked at before
// each file, and ends the unpack as such a failure. Blocks: run it on the
// blocking pool.
Result<void> extract_natives(const std::filesystem::path& natives_folder, const std::vector<NativeJar>& jars,
                             const std::atomic<bool>* cancel = nullptr);

}  // namespace launcher::launch
