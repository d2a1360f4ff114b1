// The token in account.json is sealed with a key that the desktop keyring
// keeps, so the file alone gives nothing away: only the same user, with the
// keyring unlocked, can open it again. Where no keyring answers, the token is
// written as it is and the file's owner-only mode is its only guard.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace launcher::auth {

class TokenProtection {
 public:
  explicit TokenProtection(std::shared_ptr<platform::SecretStore> store);

  // Base64 of the nonce and the sealed token; none when no keyring answers.
  std::optional<std::string> protect(std::string_view token);
  // The token a value stands for: the opened text, or the value itself when
  // it is not sealed data that this user's key opens to UTF-8 text.
  std::string unprotect(std::string_view value);

 private:
  std::optional<std::string> key(bool create);

  std::shared_ptr<platform::SecretStore> store_;
  std::mutex mutex_;
  std::optional<std::string> key_;  // kept once read, to spare the keyring a round trip per write
};

}  // namespace launcher::auth
