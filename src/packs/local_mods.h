// Mod jars the player adds from the computer: each picked file is checked,
// kept in the pack-files folder under its SHA-1 and described as a local
// PackMod, named from its own metadata or else from its file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "packs/pack_records.h"
#include "runtime/runtime.h"

namespace launcher::packs {

// The largest jar the player may add. Mods run to a few hundred MiB at the
// very most; a bigger pick is a mistake, and its copy would cost its size.
inline constexpr std::uint64_t kLargestLocalMod = std::uint64_t{1} << 30;

// The file name as the mods folder will hold it: characters outside
// A-Z a-z 0-9 . _ - + become "_", and an upper-case ".JAR" becomes ".jar"
// so that the launch accepts it.
std::string mod_file_name(std::string_view picked_name);

// One entry per path, in order, or the first path's failure. Each file's
// name, size and archive are checked before it is copied, in pieces, into
// pack_files; run it on the blocking pool.
Result<std::vector<PackMod>> read_local_mods(const std::vector<std::filesystem::path>& paths,
                                             const std::filesystem::path& pack_files);

// Command: the file dialog, then read_local_mods; [] when the player cancels.
runtime::Task<Result<commands::JsonText>> pack_add_files(App app);

}  // namespace launcher::packs
