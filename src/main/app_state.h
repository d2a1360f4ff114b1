// launcher::AppState, the first state object: the shared HTTP client and the
// Microsoft sign-in's cancel flag.
#pragma once

#include <atomic>
#include <memory>

#include "http/client.h"

namespace launcher {

struct AppState {
  // Built once at start-up and never replaced; safe from any thread.
  std::shared_ptr<http::Client> client;
  // Set by msa_cancel, cleared by msa_begin, polled by msa_finish.
  std::atomic<bool> msa_cancelled{false};
};

}  // namespace launcher
