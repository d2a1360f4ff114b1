// The one HTTP client for the outside services (sign-in, game files, the
// version catalog), registered as a state object at start-up so that every
// subsystem reaches the same connections through the application handle.
#pragma once

#include <memory>

#include "http/client.h"

namespace launcher::http {

struct SharedClient {
  // Built once at start-up and never replaced; safe from any thread.
  std::shared_ptr<Client> client;
};

}  // namespace launcher::http
