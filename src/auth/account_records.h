// The records of a signed-in account: its kind, the Session the pages see
// and the StoredAccount that keeps its token across starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/record.h"

namespace launcher::auth {

enum class AccountKind { offline, microsoft, password };

std::string_view account_kind_name(AccountKind kind);
// Exact lower-case names only.
std::optional<AccountKind> account_kind_from_name(std::string_view name);

struct Session {
  AccountKind kind = AccountKind::offline;
  std::string username;
  std::string uuid;  // dashed for offline and microsoft, as the backend sent it for password
  std::optional<std::string> skin;  // a PNG data URL; only a Microsoft sign-in sets one

  bool operator==(const Session&) const = default;
};

// How refreshToken was written. Plain and sealed values can look alike (a
// hex token is valid Base64), so the writer says which it wrote. Files of
// earlier versions have no protection key: their value is sealed or plain,
// told apart by trying to open it.
inline constexpr std::string_view kSealedWithKeyring = "keyring";
inline constexpr std::string_view kWrittenPlain = "none";

// The token half of a remembered sign-in; refreshToken holds the protected
// form on disk and the plain token in memory.
struct StoredAccount {
  std::string refreshToken;
  std::optional<std::string> protection;  // kSealedWithKeyring or kWrittenPlain
};

}  // namespace launcher::auth

template <>
struct launcher::records::converter<launcher::auth::AccountKind> {
  // A name, or an object whose only key is a name and whose value is null.
  static Result<launcher::auth::AccountKind> read(const Gathered& value);
  static nlohmann::json write(const launcher::auth::AccountKind& kind);
};

template <>
inline constexpr auto launcher::records::describe<launcher::auth::Session> =
    record<auth::Session>("Session", required("kind", &auth::Session::kind),
                          required("username", &auth::Session::username),
                          required("uuid", &auth::Session::uuid),
                          member("skin", &auth::Session::skin).omit_when_absent());

template <>
inline constexpr auto launcher::records::describe<launcher::auth::StoredAccount> =
    record<auth::StoredAccount>("StoredAccount", required("refreshToken", &auth::StoredAccount::refreshToken),
                                member("protection", &auth::StoredAccount::protection).omit_when_absent());
