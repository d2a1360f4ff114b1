// Bringing back the account remembered at the last sign-in.
#pragma once

#include <optional>

#include "auth/account_records.h"
#include "core/app.h"
#include "core/result.h"

namespace launcher::auth {

// The remembered Session, installed and still remembered, or none when its
// files are missing or invalid (nothing is then changed, reported or
// repaired). A password account also starts the friends connection.
Result<std::optional<Session>> restore_session(const App& app);

}  // namespace launcher::auth
