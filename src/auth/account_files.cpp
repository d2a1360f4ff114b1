#include "auth/account_files.h"

#include "folders/data_folder.h"
#include "platform/path_changes.h"
#include "records/record_file.h"

namespace launcher::auth {

namespace {

constexpr records::RecordFileOptions kPrivate{.private_folder = true};

}  // namespace

Result<void> write_session_file(const Session& session) {
  auto path = TRY(folders::data_file_path(kSessionFile));
  return records::write_record_file(path, session, kPrivate);
}

StoredAccount stored_token_value(Accounts& accounts, std::string_view token) {
  if (auto sealed = accounts.protection().protect(token))
    return StoredAccount{std::move(*sealed), std::string(kSealedWithKeyring)};
  return StoredAccount{std::string(token), std::string(kWrittenPlain)};
}

Result<void> write_account_file(StoredAccount stored) {
  auto path = TRY(folders::data_file_path(kAccountFile));
  return records::write_record_file(path, stored, kPrivate);
}

std::optional<Session> read_session_file() {
  auto path = folders::data_file_path(kSessionFile);
  if (!path) return std::nullopt;
  return records::read_record_file<Session>(*path);
}

std::optional<StoredAccount> read_account_file() {
  auto path = folders::data_file_path(kAccountFile);
  if (!path) return std::nullopt;
  return records::read_record_file<StoredAccount>(*path);
}

Result<std::string> stored_token_of(Accounts& accounts, StoredAccount stored) {
  // Written plain because no keyring answered then: whether one answers now
  // is no matter, and a value that merely looks sealed is still the token.
  if (stored.protection == kWrittenPlain) return std::move(stored.refreshToken);
  return accounts.protection().unprotect(stored.refreshToken);
}

Result<void> delete_data_file(std::string_view name) {
  auto path = folders::data_file_path(name);
  // No data folder to be had: no start can read a file from it either.
  if (!path) return {};
  return platform::remove_file(*path);
}

}  // namespace launcher::auth
