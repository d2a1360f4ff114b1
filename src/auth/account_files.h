// session.json and account.json in the data folder: the two files that carry
// a remembered sign-in across starts. Both are written owner-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/account_records.h"
#include "auth/accounts.h"
#include "core/result.h"
#include "folders/data_files.h"

namespace launcher::auth {

using folders::kAccountFile;
using folders::kSessionFile;

// session.json in its pretty form.
Result<void> write_session_file(const Session& session);

// What account.json keeps of a token: the token sealed, or the token itself
// when no keyring answers, with a note of which. Asks the keyring.
StoredAccount stored_token_value(Accounts& accounts, std::string_view token);
// account.json holding a value of stored_token_value.
Result<void> write_account_file(StoredAccount stored);

// None when the file is missing, unreadable or not a Session.
std::optional<Session> read_session_file();
// account.json as it is; none when it is missing or not a StoredAccount.
std::optional<StoredAccount> read_account_file();
// The plain token a StoredAccount keeps. Fails with the keyring's text when
// the value may be sealed and no keyring answered. Asks the keyring, unless
// the record says the token was written plain.
Result<std::string> stored_token_of(Accounts& accounts, StoredAccount stored);

// Removes the named file of the data folder; one that is not there counts
// as removed. A failure names the file: a remembered sign-in left on disk
// comes back at the next start, and the player must hear of it.
Result<void> delete_data_file(std::string_view name);

}  // namespace launcher::auth
