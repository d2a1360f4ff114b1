// The waits of the Microsoft device-code sign-in, in one place so that tests
// can scale them down.
#pragma once

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::msa {

using namespace std::chrono_literals;

struct MsaTimings {
  runtime::Duration second = 1s;        // one second of the platform's expires_in and interval
  runtime::Duration cancel_poll = 200ms;  // how often a waiting sign-in looks at the cancel flag
};

}  // namespace launcher::msa
