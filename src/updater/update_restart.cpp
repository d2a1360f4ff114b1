#include "updater/update_restart.h"

#include <fmt/format.h>

#include "core/app.h"
#include "core/log_line.h"
#include "folder_use/game_folder_use.h"
#include "platform/running_program.h"
#include "updater/bundle_check.h"

namespace launcher::updater {
namespace {

Result<void> exec_program_file(Updates& updates, const std::filesystem::path& program) {
  const auto& hooks = updates.hooks();
  hooks.release_instance_guard();
  return hooks.exec(program, hooks.arguments());
}

}  // namespace

Result<void> install_release(Updates& updates, const PendingRelease& release) {
  TRY(check_bundle(updates.config(), release.signature, release.bundle, release.version));
  auto program = TRY(updates.hooks().executable());
  // Started once from its temporary name first: a program that cannot start
  // here must never take the old one's place, or the player is left with
  // no launcher at all.
  const platform::WrittenCheck starts = [&](const std::filesystem::path& written) {
    return updates.hooks().start_check(written, release.version);
  };
  TRY(platform::replace_executable(program, release.bundle, starts));
  return exec_program_file(updates, program);
}

Result<void> restart_program(Updates& updates) {
  auto started = [&]() -> Result<void> {
    auto program = TRY(updates.hooks().executable());
    return exec_program_file(updates, program);
  }();
  if (started) return {};
  return fail(fmt::format("Couldn't restart the launcher: {}", started.error()));
}

Result<void> update_restart(const App& app) {
  if (app.state<folder_use::GameFolderUse>().busy()) return fail("Close Minecraft first: the launcher restarts to update.");
  auto& updates = app.state<Updates>();
  std::optional<std::string> version;
  // The status changes inside the release's lock, so a check finishing now
  // cannot slip a new release in between.
  auto installed = updates.with_pending([&](std::optional<PendingRelease>& slot) -> Result<void> {
    if (!slot) return {};
    version = slot->version;
    set_update_status(updates, app, UpdateStatus::installing(*version));
    auto done = install_release(updates, *slot);
    if (done) {
      slot.reset();
      return done;
    }
    // The release stays for another try: restarting into the old program
    // instead would look like an update that happened.
    auto message = fmt::format("Couldn't install {}: {}", *version, done.error());
    log_line("update", message);
    set_update_status(updates, app, UpdateStatus::failed(message));
    return fail(std::move(message));
  });
  if (!version) return restart_program(updates);
  return installed;
}

}  // namespace launcher::updater
