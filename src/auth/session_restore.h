// Bringing back the account remembered at the last sign-in.
#pragma once

#include <optional>

#include "auth/account_records.h"
#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::auth {

// The remembered Session, installed and still remembered, or none when its
// files are missing or invalid (nothing is then changed, reported or
// repaired). A password account also starts the friends connection. While a
// player is already signed in (pages loaded again after their process ended)
// that player is the answer, remembered or not, and nothing changes. The
// files are read and the token opened on the blocking pool, since opening
// it asks the keyring; when no keyring answers, nothing is restored and the
// files stay for the next start. A sign-in or sign-out made meanwhile wins:
// nothing is then restored.
runtime::Task<Result<std::optional<Session>>> restore_session(App app);

}  // namespace launcher::auth
