/*
 * Ties each account kind to its name through one table, used for both directions, so a kind that
 * is written reads back as itself.
 */
#include "auth/account_records.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace launcher::auth {
namespace {

// A new kind needs a row here and a larger array size; the list of names in read's error text is
// separate and must be changed too.
constexpr std::array<std::pair<AccountKind, std::string_view>, 3> kNames = {{
    {AccountKind::offline, "offline"},
    {AccountKind::microsoft, "microsoft"},
    {AccountKind::password, "password"},
}};

}  // namespace

std::string_view account_kind_name(AccountKind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  die("unknown account kind");
}

std::optional<AccountKind> account_kind_from_name(std::string_view name) {
  for (const auto& [kind, known] : kNames)
    if (known == name) return kind;
  return std::nullopt;
}

}  // namespace launcher::auth

using launcher::auth::AccountKind;

launcher::Result<AccountKind> launcher::records::converter<AccountKind>::read(const Gathered& value) {
  // Stays empty for any other shape: {"offline": null} gives "offline", while {"offline": 1} or an
  // object with two keys falls through to the failure.
  std::optional<std::string> name;
  if (value.is_string()) name = value.get<std::string>();
  else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) name = value.begin().key();
  if (name)
    if (auto kind = auth::account_kind_from_name(*name)) return *kind;
  return fail(fmt::format("unknown variant {}, expected one of `offline`, `microsoft`, `password`", value.dump()));
}

nlohmann::json launcher::records::converter<AccountKind>::write(const AccountKind& kind) {
  return std::string(auth::account_kind_name(kind));
}
