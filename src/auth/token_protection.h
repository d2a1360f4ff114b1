// The token in account.json is sealed with a key that the desktop keyring
// keeps, so the file alone gives nothing away: only the same user, with the
// keyring unlocked, can open it again. Where no keyring answers, the token is
// written as it is and the file's owner-only mode is its only guard.
//
// Each data profile has a key of its own in the keyring. Every call may wait
// on the keyring (a D-Bus round trip, up to its time-out when the service
// hangs), so callers keep them off the window's thread and the runtime's
// workers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/secret_store.h"

namespace launcher::auth {

class TokenProtection {
 public:
  explicit TokenProtection(std::shared_ptr<platform::SecretStore> store);

  // Base64 of the nonce and the sealed token; none when no keyring answers.
  // A new key is made only when the keyring answered that it holds none.
  std::optional<std::string> protect(std::string_view token);
  // The token a value stands for: the opened text, or the value itself when
  // it is not sealed data that this user's key opens to UTF-8 text. Fails
  // with the keyring's text when the value may be sealed and no keyring
  // answered: nothing can then be told about it until one does.
  Result<std::string> unprotect(std::string_view value);

 private:
  // The key of the current data profile; none when the keyring holds none.
  Result<std::optional<std::string>> key();
  Result<std::optional<std::string>> stored_key(const std::string& name);

  std::shared_ptr<platform::SecretStore> store_;
  // Held across the keyring's answer, not only around the fields below: two
  // first seals must not each make a key and store it, one over the other.
  // It orders that act, so it stays a lock of its own.
  std::mutex mutex_;
  std::optional<std::string> key_;       // kept once read, to spare the keyring a round trip per write
  std::string key_name_;                 // the keyring item key_ came from
};

}  // namespace launcher::auth
