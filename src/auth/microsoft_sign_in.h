// Microsoft sign-in through the device-code flow, which ends in the accounts:
// msa_begin asks for a code the player types in a browser, msa_finish waits
// for the player and then signs in as a Microsoft account, msa_cancel stops
// the waiting.
#pragma once

#include "auth/account_records.h"
#include "core/app.h"
#include "core/result.h"
#include "msa/msa_records.h"
#include "runtime/runtime.h"

namespace launcher::auth {

runtime::Task<Result<msa::DeviceCodePrompt>> msa_begin(App app);
runtime::Task<Result<Session>> msa_finish(App app, bool remember);
Result<void> msa_cancel(const App& app);

}  // namespace launcher::auth
