// The processors of an install plan as data: the variables their arguments
// may name, how an argument is expanded, and whether the files a processor
// declares are already in place with the SHA-1 it expects. A finished
// install is recognised by those files alone.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "minecraft/forge/forge_install.h"

namespace launcher::minecraft::forge {

using ProcessorVariables = std::map<std::string, std::string>;

// <game folder>/libraries/<maven path>; "Bad library {}" for a text that is
// no coordinate or whose path would leave the libraries folder.
Result<std::filesystem::path> forge_library_path(std::string_view coordinate, const std::filesystem::path& game_folder);

// The plan's data values resolved, then SIDE, MINECRAFT_JAR,
// MINECRAFT_VERSION, ROOT, INSTALLER and LIBRARY_DIR over them. A data value
// "/name" names an installer entry: with a work folder it is unpacked there
// and the value is its path; without one the value is empty.
Result<ProcessorVariables> processor_variables(const ForgeInstall& plan, const std::filesystem::path& game_folder,
                                               const std::filesystem::path& client_jar,
                                               const std::optional<std::filesystem::path>& work_folder);

// "[coordinate]" is that library's path; any other text has each "{name}"
// replaced by the variable ("The installer's setup needs {}, which it
// doesn't say" for a name the map lacks).
Result<std::string> expand_processor_arg(std::string_view text, const ProcessorVariables& variables,
                                         const std::filesystem::path& game_folder);

// True when every declared output exists with the expected SHA-1 (compared
// without regard to the case of its letters); a processor that declares
// none is done.
Result<bool> processor_outputs_ok(const Processor& processor, const ProcessorVariables& variables,
                                  const std::filesystem::path& game_folder);

// Whether the processors must run: unless every processor that declares
// outputs has them in place. Anything that cannot be worked out means yes.
bool forge_processors_needed(const ForgeInstall& plan, const std::filesystem::path& game_folder,
                             const std::filesystem::path& client_jar);

}  // namespace launcher::minecraft::forge
