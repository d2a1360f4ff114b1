// The backend link's part of start-up: its state object, wired to the
// neighbours that are there, and its long-lived task.
#pragma once

#include "core/app.h"
#include "server/event_stream.h"

namespace launcher::server {

// Registers launcher::server::Server with the backend client.
void register_server(const App& app);

// The setup step's part: starts the catalog event-stream task, which runs
// for the life of the program.
void start_catalog_events(const App& app, EventStreamTimings timings = {});

}  // namespace launcher::server
