// Running the processors of an install plan with the profile's Java, one
// after another, in a private work folder that is removed afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "minecraft/forge/forge_install.h"

namespace launcher::minecraft::forge {

// Receives "Setting up {}: step {} of {}" before each processor.
using ProcessorProgress = std::function<void(const std::string& detail)>;

// How much of a processor's output is kept: the end of it, enough for the
// lines a failure shows.
inline constexpr std::size_t kProcessorOutputTail = 64 * 1024;
inline constexpr std::size_t kProcessorFailureLines = 8;

// The lines a failed processor leaves for the player: the last ones of its
// error output, or of its standard output when it wrote no errors.
std::string processor_output_tail(std::string_view out, std::string_view err);

// Blocks until every processor not already done has run; a processor that
// is running when cancel is set is killed, and the run ends with a cancel
// (cancelled()). Each processor is handed held_locks (descriptors of the
// locks its setup holds) and holds them while it runs: a processor outlives
// a launcher killed meanwhile, and must keep others off its outputs until it
// ends. Run it on the blocking pool.
Result<void> run_forge_processors(const ProcessorProgress& progress, const std::atomic<bool>& cancel,
                                  const std::filesystem::path& game_folder, const std::filesystem::path& java,
                                  const std::filesystem::path& client_jar, const ForgeInstall& plan,
                                  std::string_view loader_name, const std::vector<int>& held_locks = {});

}  // namespace launcher::minecraft::forge
