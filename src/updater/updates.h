// The self-update state object: the status the pages see and the downloaded
// release waiting for a restart, each under its own lock. Only
// update_restart holds both, the release's lock first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "http/client.h"
#include "runtime/owned_task.h"
#include "runtime/runtime.h"
#include "updater/update_status.h"

namespace launcher {
class App;
}

namespace launcher::updater {

struct UpdaterConfig {
  // The Base64 text of the minisign public key that signs the bundles; blank
  // keeps self-update off. From the build (HEARTHLODE_UPDATE_PUBKEY).
  std::string public_key;
  std::string current_version;  // the running program's version
  std::string target;  // "linux"
  std::string arch;    // "x86_64"

  std::chrono::milliseconds first_check_delay = std::chrono::seconds(4);
  std::chrono::milliseconds check_interval = std::chrono::hours(6);
  // A stalled update server must not leave the status at checking or
  // downloading for the rest of the run.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
  // A server that trickles the manifest must not hold the status at
  // checking either, and a manifest is small.
  std::chrono::milliseconds manifest_timeout = std::chrono::seconds(60);
  // A bundle may be large and the line slow, so it has no total: a server
  // that trickles it ends by this least progress instead, as any file does.
  http::LowSpeedLimit bundle_low_speed = http::file_low_speed();
  std::uint64_t max_manifest_size = std::uint64_t{1} << 20;
  // A bundle is held in memory whole; a server that sends more is refused.
  std::uint64_t max_bundle_size = std::uint64_t{512} << 20;

  static UpdaterConfig from_build();
  bool enabled() const;  // the key is not blank
  std::string platform() const { return target + "-" + arch; }  // "linux-x86_64"
};

// What installing and restarting do to the running process; the defaults are
// the platform's, tests replace them.
struct ProcessHooks {
  std::function<Result<std::filesystem::path>()> executable;
  std::function<std::vector<std::string>()> arguments;
  // Releases the single-instance guard so the new program may take it.
  std::function<void()> release_instance_guard;
  // Replaces the process; returns only when that failed.
  std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> exec;
  // Shows that the new program written at the path starts here and is the
  // release's version (check_program_starts), before it replaces the old.
  std::function<Result<void>(const std::filesystem::path&, std::string_view version)> start_check;

  static ProcessHooks platform();
};

// A downloaded, verified release waiting to be installed.
struct PendingRelease {
  std::string version;    // as the backend announced it
  std::string from;       // the running version when it was downloaded
  std::string url;
  std::string signature;  // checked again before installing
  std::string bundle;     // the new program
};

class Updates {
 public:
  explicit Updates(UpdaterConfig config = UpdaterConfig::from_build(),
                   ProcessHooks hooks = ProcessHooks::platform());

  const UpdaterConfig& config() const { return config_; }
  const ProcessHooks& hooks() const { return hooks_; }

  // The client of the check and the download, made on first use with the
  // configured time-outs.
  std::shared_ptr<http::Client> client(runtime::Runtime& runtime);

  // Stores a new release, dropping an earlier one.
  void replace_pending(PendingRelease release);

  // The check started on request (a new version in the catalog): a request
  // while it runs is let go, since the check under way answers it.
  runtime::OwnedTask& check() { return check_; }

  // Runs fn with the pending slot under its lock.
  template <class Fn>
  auto with_pending(Fn&& fn) {
    return pending_.with(std::forward<Fn>(fn));
  }

 private:
  friend void set_update_status(Updates&, const App&, UpdateStatus);
  friend UpdateStatus current_update_status(const Updates&);
  friend bool begin_update_check(Updates&, const App&);

  UpdaterConfig config_;
  const ProcessHooks hooks_;
  Guarded<std::shared_ptr<http::Client>> client_;
  Guarded<UpdateStatus> status_;
  Guarded<std::optional<PendingRelease>> pending_;
  runtime::OwnedTask check_{runtime::OwnedTask::Meanwhile::drop};
};

// Stores the status, then sends "update:status". The status changes only
// here and in begin_update_check, which must look and write in one step.
void set_update_status(Updates& updates, const App& app, UpdateStatus status);

UpdateStatus current_update_status(const Updates& updates);

// Whether a check may start from this state: idle, upToDate or failed.
bool may_start_check(UpdateState state);

// Turns the status to checking (and sends it) when a check may start, in one
// step under the status's lock; false, and nothing changes, when not.
bool begin_update_check(Updates& updates, const App& app);

}  // namespace launcher::updater
