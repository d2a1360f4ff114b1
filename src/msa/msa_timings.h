// The waits of the Microsoft device-code sign-in, in one place so that tests
// can scale them down.
#pragma once

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::msa {

using namespace std::chrono_literals;

struct MsaTimings {
  runtime::Duration second = 1s;        // one second of the platform's expires_in and interval
  // How soon an ended sign-in stops where it waits (a pause or a request).
  runtime::Duration cancel_poll = 200ms;
};

}  // namespace launcher::msa
