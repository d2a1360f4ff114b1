#include "updater/updater_startup.h"

#include "platform/running_program.h"
#include "updater/update_check.h"

namespace launcher::updater {

void register_updates(const App& app, UpdaterConfig config, ProcessHooks hooks) {
  // An install killed while it wrote the new program leaves its file beside
  // the program; nothing else would ever remove it.
  if (hooks.executable)
    if (auto program = hooks.executable()) platform::remove_stale_updates(*program);
  app.manage(std::make_shared<Updates>(std::move(config), std::move(hooks)));
}

bool start_self_update(const App& app) {
  auto& updates = app.state<Updates>();
  if (!updates.config().enabled()) return false;
  set_update_status(updates, app, UpdateStatus::idle());
  runtime::spawn_until_shutdown(app.runtime().executor(), update_loop(app));
  return true;
}

}  // namespace launcher::updater
