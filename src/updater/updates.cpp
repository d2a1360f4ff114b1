/*
 * Holds the self-updater's shared state and the steps that change it. A check claims the status
 * through begin_update_check, other changes go through set_update_status, and a downloaded release
 * is kept with replace_pending. Both status functions store under the lock first and send the
 * event afterwards, outside it.
 */
#include "updater/updates.h"

#include "core/app.h"
#include "core/unicode_trim.h"
#include "http/client.h"
#include "platform/os_values.h"
#include "platform/running_program.h"
#include "platform/single_instance.h"
#include "updater/start_check.h"

namespace launcher::updater {

UpdaterConfig UpdaterConfig::from_build() {
  UpdaterConfig config;
  config.public_key = HEARTHLODE_UPDATE_PUBKEY;
  config.current_version = HEARTHLODE_VERSION;
  config.target = platform::kOs.update_target;
  config.arch = platform::kOs.update_arch;
  return config;
}

// A key of nothing but white space counts as blank and keeps self-update off.
bool UpdaterConfig::enabled() const { return !trim_unicode_space(public_key).empty(); }

ProcessHooks ProcessHooks::platform() {
  return {
      .executable = platform::current_executable,
      .arguments = platform::current_arguments,
      .release_instance_guard = platform::release_single_instance,
      .exec = platform::exec_program,
      .start_check = [](const std::filesystem::path& program,
                        std::string_view version) { return check_program_starts(program, version, kStartCheckLimit); },
  };
}

Updates::Updates(UpdaterConfig config, ProcessHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {}

std::shared_ptr<http::Client> Updates::client(runtime::Runtime& runtime) {
  return client_.with([&](std::shared_ptr<http::Client>& client) {
    // Made under the slot's lock, so two first callers share one client; the runtime passed by
    // later calls is not used.
    if (!client) {
      http::ClientOptions options;
      options.connect_timeout = config_.connect_timeout;
      options.read_timeout = config_.read_timeout;
      options.low_speed = config_.bundle_low_speed;
      client = std::make_shared<http::Client>(runtime, std::move(options));
    }
    return client;
  });
}

void Updates::replace_pending(PendingRelease release) { pending_.set(std::move(release)); }

void set_update_status(Updates& updates, const App& app, UpdateStatus status) {
  // Stored before it is sent, so a page that asks again on the event reads this status or a newer
  // one.
  updates.status_.set(status);
  app.emit("update:status", update_status_json(status));
}

bool may_start_check(UpdateState state) {
  return state == UpdateState::idle || state == UpdateState::up_to_date || state == UpdateState::failed;
}

bool begin_update_check(Updates& updates, const App& app) {
  const auto checking = UpdateStatus::checking();
  // One lock around the look and the write lets a single caller win: of two arriving at idle, the
  // first writes checking and the second sees that and gets false.
  const bool begun = updates.status_.with([&](UpdateStatus& status) {
    if (!may_start_check(status.state)) return false;
    status = checking;
    return true;
  });
  if (!begun) return false;
  app.emit("update:status", update_status_json(checking));
  return true;
}

UpdateStatus current_update_status(const Updates& updates) { return updates.status_.get(); }

}  // namespace launcher::updater
