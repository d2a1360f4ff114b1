// The Microsoft sign-in's state object: the pending device code and the work
// done for it, and the waits it uses.
#pragma once

#include "msa/msa_timings.h"
#include "msa/sign_in_flow.h"

namespace launcher::msa {

struct MsaState {
  // The device-code sign-in: its pending code, its cancel, and the one wait
  // or request running for it.
  SignInFlow flow;
  // The waits of the device-code sign-in; tests scale them down.
  MsaTimings timings;
};

}  // namespace launcher::msa
