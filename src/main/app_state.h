// launcher::AppState, the first state object: the shared HTTP client and the
// Microsoft sign-in's pending device code and the work done for it.
#pragma once

#include <memory>

#include "http/client.h"
#include "msa/msa_timings.h"
#include "msa/sign_in_flow.h"

namespace launcher {

struct AppState {
  // Built once at start-up and never replaced; safe from any thread.
  std::shared_ptr<http::Client> client;
  // The device-code sign-in: its pending code, its cancel, and the one wait
  // or request running for it.
  msa::SignInFlow msa_flow;
  // The waits of the device-code sign-in; tests scale them down.
  msa::MsaTimings msa_timings;
};

}  // namespace launcher
