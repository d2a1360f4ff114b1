/*
 * Answers the page with the update status as JSON, directly or after awaiting one check, whose
 * failure shows only in that status.
 */
#include "updater/update_commands.h"

#include "updater/update_check.h"
#include "updater/updates.h"

namespace launcher::updater {

runtime::Task<Result<nlohmann::ordered_json>> update_check(App app) {
  co_await check_for_update(app);
  co_return update_status_json(current_update_status(app.state<Updates>()));
}

Result<nlohmann::ordered_json> update_status(const App& app) {
  return update_status_json(current_update_status(app.state<Updates>()));
}

}  // namespace launcher::updater
