#include "launch/launch_checkpoint.h"

#include "auth/accounts.h"
#include "launch/launch_events.h"
#include "launch/launch_state.h"

namespace launcher::launch {

std::uint64_t account_generation(const App& app) { return app.state<auth::Accounts>().generation(); }

Result<void> launch_checkpoint(const App& app, const std::atomic<bool>& cancel, std::uint64_t account_generation) {
  TRY(check_cancelled(cancel));
  // After a sign-out, or any sign-in since (the same player's again
  // included), the credentials read for this launch may be nobody's, or
  // hold a token that is no longer the current one.
  if (launch::account_generation(app) != account_generation) return fail(std::string(kAccountChanged));
  return {};
}

}  // namespace launcher::launch
