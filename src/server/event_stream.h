// The catalog event stream: a task for the whole life of the program that
// listens for new catalog revisions and refreshes the catalog when one comes.
#pragma once

#include "core/app.h"
#include "http/client.h"
#include "runtime/runtime.h"

namespace launcher::server {

// Waits between attempts: the first, doubled after every attempt up to the
// longest; tests scale them down.
struct EventStreamTimings {
  runtime::Duration first_delay = std::chrono::seconds{2};
  runtime::Duration longest_delay = std::chrono::seconds{30};
};

// Never returns. Needs the Server state registered.
runtime::Task<void> catalog_events_task(App app, http::ClientOptions client_options = http::event_stream_client_options(),
                                        EventStreamTimings timings = {});

// One refresh: tells the pages when the catalog changed and starts an update
// check when its update version changed.
runtime::Task<void> catalog_refresh_step(App app);

}  // namespace launcher::server
