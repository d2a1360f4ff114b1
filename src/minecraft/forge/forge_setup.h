// The launch's Forge or NeoForge step after the downloads: the processors
// when their outputs are not in place yet, then the loader's own game jar,
// a copy of the vanilla client jar.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "core/result.h"
#include "minecraft/forge/forge_install.h"
#include "minecraft/forge/run_forge_processors.h"
#include "platform/unique_fd.h"
#include "runtime/runtime.h"

namespace launcher::minecraft::forge {

struct ForgeSetup {
  std::filesystem::path game_folder;
  std::filesystem::path java;
  std::filesystem::path vanilla_jar;  // the game's client jar
  std::filesystem::path loader_jar;   // the merged version's jar
  bool neoforge = false;
  // The details of the launch's "check" stage: "Waiting for another launcher
  // to set up {}" while another launcher's setup runs, "Setting up {}, once",
  // then one per processor.
  ProcessorProgress progress;
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Another descriptor of the lock the launch holds on the game folder
  // (GameFolderUse::launch_lock_copy), which each processor holds too, or
  // none.
  std::shared_ptr<const platform::UniqueFd> folder_lock;
};

// Copies the vanilla jar over the loader jar unless the loader jar already
// has its length, or neither exists. A missing vanilla jar beside a loader
// jar fails like any copy: "Couldn't copy the game jar: {}". The loader jar's
// folder is reached from versions_folder without following links: its name
// comes from a loader's document, and a link there may lead to a player's
// file.
Result<void> ensure_loader_jar(const std::filesystem::path& vanilla_jar, const std::filesystem::path& versions_folder,
                               const std::filesystem::path& loader_jar);

runtime::Task<Result<void>> run_forge_setup(const ForgeInstall& plan, ForgeSetup setup);

}  // namespace launcher::minecraft::forge
