#include "auth/account_files.h"

#include <filesystem>

#include "folders/data_folder.h"
#include "platform/whole_file.h"
#include "records/record_file.h"

namespace launcher::auth {

Result<void> write_session_file(const Session& session) {
  auto path = TRY(folders::data_file_path(kSessionFile));
  return platform::write_private_file(path, records::to_pretty(session));
}

Result<void> write_stored_account(Accounts& accounts, std::string_view token) {
  auto path = TRY(folders::data_file_path(kAccountFile));
  auto sealed = accounts.protection().protect(token);
  StoredAccount stored{sealed ? std::move(*sealed) : std::string(token)};
  return platform::write_private_file(path, records::to_pretty(stored));
}

std::optional<Session> read_session_file() {
  auto path = folders::data_file_path(kSessionFile);
  if (!path) return std::nullopt;
  return records::read_record_file<Session>(*path);
}

std::optional<std::string> read_stored_token(Accounts& accounts) {
  auto path = folders::data_file_path(kAccountFile);
  if (!path) return std::nullopt;
  auto stored = records::read_record_file<StoredAccount>(*path);
  if (!stored) return std::nullopt;
  return accounts.protection().unprotect(stored->refreshToken);
}

void delete_data_file(std::string_view name) {
  auto path = folders::data_file_path(name);
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace launcher::auth
