// The game's two default skins, Steve (classic arms) and Alex (slim), taken
// from an installed game jar, for the skin editor's previews.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "platform/zip_archive.h"
#include "runtime/runtime.h"

namespace launcher::skins {

// versions/N/N.jar for every entry N of the versions folder that has one, in
// listing order; an unreadable entry or folder gives none.
std::vector<std::filesystem::path> find_game_jar(const std::filesystem::path& versions);

// The entry's bytes as a PNG data URL; none when it is missing or unreadable.
std::optional<std::string> read_zip_entry(const platform::ZipArchive& archive, std::string_view name);

// {"classic", "slim"} from the first jar holding both images, else from the
// last jar holding a classic one (its image standing in for slim too), else
// null. Blocking: run it on the blocking pool.
nlohmann::json extract_default_skins(const std::filesystem::path& versions);

// default_skins: found once per run, then answered from memory.
runtime::Task<Result<nlohmann::json>> default_skins(App app);

}  // namespace launcher::skins
