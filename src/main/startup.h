// The application core's start-up, shared by the launcher and the headless
// harness, so that what the harness does is what the launcher does.
//
//   launcher::startup::Core core({.events = sink});   // runtime, client, state objects
//   if (auto setup = core.setup(); !setup) ...        // the setup step's steps without a window
//   commands::answer_call(Call{name, args, core.app(), slot});
//
// The window's half (single-instance guard, window fit and zoom, the fallback
// show) is the shell's; it runs after setup().
#pragma once

#include <memory>

#include "core/app.h"
#include "core/endpoints.h"
#include "core/events.h"
#include "core/result.h"
#include "discord/discord_presence.h"
#include "http/client.h"
#include "runtime/runtime.h"
#include "server/event_stream.h"
#include "updater/updates.h"

namespace launcher::startup {

struct CoreOptions {
  std::shared_ptr<EventSink> events;
  Endpoints endpoints;  // the launcher keeps the defaults
  unsigned worker_threads = 0;
  // The launcher keeps these; tests scale the waits down.
  http::ClientOptions client = http::shared_client_options();  // the shared client's limits
  updater::UpdaterConfig updater = updater::UpdaterConfig::from_build();
  server::EventStreamTimings catalog_events;
  discord::DiscordTimings discord;
  // The caller has run move_legacy_files() already; setup() skips it.
  bool legacy_files_moved = false;
};

// The setup step's first step on its own, for a caller that must run it
// before anything makes the data folder, which may be before the core
// exists. Reports each failed move on standard error.
void move_legacy_files();

class Core {
 public:
  // Builds the runtime and the shared HTTP client and registers the state
  // objects in their order. A failure is fatal: the message goes to standard
  // error and the process ends ("failed to build the HTTP client").
  explicit Core(CoreOptions options);
  // Stops the long-lived tasks and waits while they unwind, then lets go of
  // the state objects (their HTTP clients and sockets need the runtime),
  // and only then of the runtime.
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const App& app() const { return app_; }

  // The setup step without the window, in order: moves the data files of
  // older versions into the launcher root, opens the companion mod's loopback
  // channel, starts the catalog event stream, when it is configured the
  // self-update loop, and the Discord presence task. Its failure text is the one the shell reports as
  // "Failed to setup app: {}".
  Result<void> setup();

 private:
  std::unique_ptr<runtime::Runtime> runtime_;
  App app_;
  server::EventStreamTimings catalog_events_;
  discord::DiscordTimings discord_;
  bool legacy_files_moved_;
};

}  // namespace launcher::startup
