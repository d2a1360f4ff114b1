/*
 * Puts the Server state into the app and starts the catalog event task; register_server must run
 * before anything asks for that state, as session_token does through app.state.
 */
#include "server/backend_startup.h"

#include "server/event_stream.h"
#include "server/server_state.h"

namespace launcher::server {

void register_server(const App& app, BackendHooks hooks) {
  app.manage(
      std::make_shared<Server>(app.runtime(), http::backend_client_options(), ServerTimings{}, std::move(hooks)));
}

void start_catalog_events(const App& app, EventStreamTimings timings) {
  runtime::spawn_until_shutdown(app.runtime().executor(),
                                catalog_events_task(app, http::event_stream_client_options(), timings));
}

}  // namespace launcher::server
