// The waits of the Microsoft device-code sign-in, in one place so that tests
// can scale them down.
#pragma once

#include <chrono>

#include "runtime/runtime.h"

namespace launcher::msa {

struct MsaTimings {
  runtime::Duration second = std::chrono::seconds{1};  // one second of the platform's expires_in and interval
  // How soon an ended sign-in stops where it waits (a pause or a request).
  runtime::Duration cancel_poll = std::chrono::milliseconds{200};
};

}  // namespace launcher::msa
