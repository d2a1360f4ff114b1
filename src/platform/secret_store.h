// Small per-user secrets kept by the desktop's keyring (the freedesktop
// Secret Service), so that they never rest in the clear in our own files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored under name, or none when the keyring holds none; fails
  // with the keyring's own text when no keyring answers (none running, its
  // service not yet up, a locked keyring whose prompt was dismissed), which
  // says nothing about whether the secret exists.
  virtual Result<std::optional<std::string>> lookup(std::string_view name) = 0;
  // Fails with the keyring's own text when it cannot take the secret.
  virtual Result<void> store(std::string_view name, std::string_view secret) = 0;
};

// The Secret Service on the session bus; every call is a blocking D-Bus round
// trip, so callers keep them off the runtime's workers or few and small.
std::shared_ptr<SecretStore> desktop_secret_store();

}  // namespace launcher::platform
