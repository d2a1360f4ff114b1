#include "minecraft/forge/forge_setup.h"

#include <system_error>

#include <fmt/format.h>

#include "minecraft/forge/processor_variables.h"
#include "platform/file_beneath.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;

namespace {

// Launchers sharing the game folder set loaders up one at a time: the
// processors write their outputs in place, so a second setup that saw a
// first one's half-written output would run the processors again and empty
// it under the first.
constexpr const char* kSetupLockName = ".hearthlode-loader-setup.lock";
constexpr auto kSetupLockPoll = std::chrono::milliseconds(200);

// The setup lock in the game folder's libraries, once the launcher setting a
// loader up there now is done; a cancel meanwhile ends the wait.
runtime::Task<Result<platform::FileLock>> wait_for_setup_lock(fs::path libraries,
                                                             std::shared_ptr<const std::atomic<bool>> cancel,
                                                             std::function<void()> on_wait) {
  for (bool told = false;; told = true) {
    auto take = [libraries]() -> Result<std::optional<platform::FileLock>> {
      TRY(platform::OpenFolder::open(libraries, true));
      return platform::FileLock::try_acquire(libraries / kSetupLockName);
    };
    auto taken = co_await runtime::run_blocking(std::move(take));
    if (!taken) co_return fail(std::move(taken).error());
    if (*taken) co_return std::move(**taken);
    if (cancel->load()) co_return cancelled();
    if (!told) on_wait();
    co_await runtime::sleep_for(kSetupLockPoll);
  }
}

std::optional<std::uintmax_t> regular_file_size(const fs::path& path, bool follow_link) {
  std::error_code ec;
  if (!fs::is_regular_file(follow_link ? fs::status(path, ec) : fs::symlink_status(path, ec))) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

Result<void> ensure_loader_jar(const fs::path& vanilla_jar, const fs::path& versions_folder, const fs::path& loader_jar) {
  const auto vanilla = regular_file_size(vanilla_jar, true);
  // A link at the loader jar's place is never taken for the jar: the copy
  // replaces the link itself and leaves what it leads to alone.
  const auto loader = regular_file_size(loader_jar, false);
  if (!vanilla && !loader) return {};
  if (vanilla && loader && *vanilla == *loader) return {};
  auto copied = platform::copy_file_beneath(versions_folder, vanilla_jar, loader_jar);
  if (!copied) return fail(fmt::format("Couldn't copy the game jar: {}", copied.error()));
  return {};
}

runtime::Task<Result<void>> run_forge_setup(const ForgeInstall& plan, ForgeSetup setup) {
  const char* name = loader_display_name(setup.neoforge);
  auto waiting = wait_for_setup_lock(setup.game_folder / "libraries", setup.cancel, [&] {
    setup.progress(fmt::format("Waiting for another launcher to set up {}", name));
  });
  const auto lock = co_await std::move(waiting);
  if (!lock) co_return fail(lock.error());
  auto copy = std::make_shared<const ForgeInstall>(clone_forge_install(plan));
  auto check = [copy, game_folder = setup.game_folder, vanilla_jar = setup.vanilla_jar] {
    return forge_processors_needed(*copy, game_folder, vanilla_jar);
  };
  const bool needed = co_await runtime::run_blocking(std::move(check));
  if (needed) {
    setup.progress(fmt::format("Setting up {}, once", name));
    // The processors hold what this setup holds: one outlives a launcher
    // killed while it runs, and another setup or a move of the game folder
    // must still wait for it.
    auto setup_lock = std::make_shared<const platform::UniqueFd>(lock->copy());
    if (!*setup_lock) co_return fail(fmt::format("Couldn't set up {}: no descriptor left for its lock", name));
    auto run = [copy, setup, name, setup_lock] {
      std::vector<int> held{setup_lock->get()};
      if (setup.folder_lock && *setup.folder_lock) held.push_back(setup.folder_lock->get());
      return run_forge_processors(setup.progress, *setup.cancel, setup.game_folder, setup.java, setup.vanilla_jar,
                                  *copy, name, held);
    };
    auto ran = co_await runtime::run_blocking(std::move(run));
    if (!ran) co_return ran;
  }
  auto jar = [vanilla_jar = setup.vanilla_jar, versions = setup.game_folder / "versions", loader_jar = setup.loader_jar] {
    return ensure_loader_jar(vanilla_jar, versions, loader_jar);
  };
  auto copied = co_await runtime::run_blocking(std::move(jar));
  if (!copied) co_return copied;
  if (setup.cancel->load()) co_return cancelled();
  co_return Result<void>{};
}

}  // namespace launcher::minecraft::forge
