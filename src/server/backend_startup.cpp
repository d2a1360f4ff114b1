#include "server/backend_startup.h"

#include "server/event_stream.h"
#include "server/server_state.h"

namespace launcher::server {

void register_server(const App& app) {
  // The self-update subsystem adds its check to the hooks when it registers.
  // The accounts hooks stay empty until that subsystem is there: nobody can
  // sign in yet, so there is no token to give and no account to end.
  app.manage(std::make_shared<Server>(app.runtime()));
}

void start_catalog_events(const App& app, EventStreamTimings timings) {
  runtime::spawn(app.runtime().executor(), catalog_events_task(app, http::event_stream_client_options(), timings));
}

}  // namespace launcher::server
