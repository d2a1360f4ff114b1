// session.json and account.json in the data folder: the two files that carry
// a remembered sign-in across starts. Both are written owner-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/account_records.h"
#include "auth/accounts.h"
#include "core/result.h"

namespace launcher::auth {

inline constexpr std::string_view kSessionFile = "session.json";
inline constexpr std::string_view kAccountFile = "account.json";

// session.json in its pretty form.
Result<void> write_session_file(const Session& session);
// account.json holding the protected token.
Result<void> write_stored_account(Accounts& accounts, std::string_view token);

// None when the file is missing, unreadable or not a Session.
std::optional<Session> read_session_file();
// The plain token of account.json; none when it is missing or not a StoredAccount.
std::optional<std::string> read_stored_token(Accounts& accounts);

// Every failure is ignored: a file that cannot be deleted is no reason to
// keep the player signed in.
void delete_data_file(std::string_view name);

}  // namespace launcher::auth
