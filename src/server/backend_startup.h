// The backend link's part of start-up: its state object with the hooks that
// reach the rooms above it, and its long-lived task.
#pragma once

#include "core/app.h"
#include "server/event_stream.h"
#include "server/server_state.h"

namespace launcher::server {

// Registers launcher::server::Server with the backend client.
void register_server(const App& app, BackendHooks hooks);

// The setup step's part: starts the catalog event-stream task, which runs
// for the life of the program.
void start_catalog_events(const App& app, EventStreamTimings timings = {});

}  // namespace launcher::server
