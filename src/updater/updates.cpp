#include "updater/updates.h"

#include "core/app.h"
#include "core/unicode_trim.h"
#include "http/client.h"
#include "platform/os_values.h"
#include "platform/running_program.h"
#include "platform/single_instance.h"

namespace launcher::updater {

UpdaterConfig UpdaterConfig::from_build() {
  UpdaterConfig config;
  config.public_key = HEARTHLODE_UPDATE_PUBKEY;
  config.current_version = HEARTHLODE_VERSION;
  config.target = platform::kOs.update_target;
  config.arch = platform::kOs.update_arch;
  return config;
}

bool UpdaterConfig::enabled() const { return !trim_unicode_space(public_key).empty(); }

ProcessHooks ProcessHooks::platform() {
  return {
      .executable = platform::current_executable,
      .arguments = platform::current_arguments,
      .release_instance_guard = platform::release_single_instance,
      .exec = platform::exec_program,
  };
}

Updates::Updates(UpdaterConfig config, ProcessHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {}

std::shared_ptr<http::Client> Updates::client(runtime::Runtime& runtime) {
  std::lock_guard lock(client_mutex_);
  if (!client_) {
    http::ClientOptions options;
    options.connect_timeout = config_.connect_timeout;
    options.read_timeout = config_.read_timeout;
    options.low_speed = config_.bundle_low_speed;
    client_ = std::make_shared<http::Client>(runtime, std::move(options));
  }
  return client_;
}

void Updates::replace_pending(PendingRelease release) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(release);
}

void set_update_status(Updates& updates, const App& app, UpdateStatus status) {
  {
    std::lock_guard lock(updates.status_mutex_);
    updates.status_ = status;
  }
  app.emit("update:status", update_status_json(status));
}

bool may_start_check(UpdateState state) {
  return state == UpdateState::idle || state == UpdateState::up_to_date || state == UpdateState::failed;
}

bool begin_update_check(Updates& updates, const App& app) {
  const auto checking = UpdateStatus::checking();
  {
    std::lock_guard lock(updates.status_mutex_);
    if (!may_start_check(updates.status_.state)) return false;
    updates.status_ = checking;
  }
  app.emit("update:status", update_status_json(checking));
  return true;
}

UpdateStatus current_update_status(const Updates& updates) {
  std::lock_guard lock(updates.status_mutex_);
  return updates.status_;
}

}  // namespace launcher::updater
