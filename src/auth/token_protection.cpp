#include "auth/token_protection.h"

#include <sodium.h>

#include <vector>

#include "core/logged_failure.h"
#include "core/utf8.h"
#include "folders/data_profile.h"
#include "platform/base64.h"
#include "platform/random.h"

namespace launcher::auth {
namespace {

constexpr std::string_view kKeyName = "account-key";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Data profiles keep their accounts apart, so each has a key of its own: one
// profile making its key never changes the key another profile's files need.
std::string key_name() {
  auto profile = folders::profile_env_name();
  return profile ? std::string(kKeyName) + "." + *profile : std::string(kKeyName);
}

}  // namespace

TokenProtection::TokenProtection(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}

Result<std::optional<std::string>> TokenProtection::stored_key(const std::string& name) {
  auto stored = TRY(store_->lookup(name));
  if (!stored) return std::optional<std::string>();
  auto bytes = platform::base64_decode(*stored);
  // Anything else there opens nothing, as if there were no key.
  if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<std::string>> TokenProtection::key() {
  const std::string name = key_name();
  if (key_ && key_name_ == name) return key_;
  if (!store_) return fail("no keyring");
  auto found = TRY(stored_key(name));
  if (!found && name != kKeyName) {
    // Data profiles once shared the one key: a profile's token sealed then
    // still opens with it, and the profile keeps a copy as its own from now on.
    found = TRY(stored_key(std::string(kKeyName)));
    if (found) log_if_failed("accounts", store_->store(name, platform::base64_encode(*found)));
  }
  if (found) {
    key_ = found;
    key_name_ = name;
  }
  return found;
}

std::optional<std::string> TokenProtection::protect(std::string_view token) {
  if (!sodium_ready()) return std::nullopt;
  std::string secret;
  {
    std::lock_guard lock(mutex_);
    auto found = key();
    // A keyring that did not answer may well hold the key: a new one made
    // now would replace it and lock every file sealed with it out for good.
    if (!found) return std::nullopt;
    if (*found) {
      secret = std::move(**found);
    } else {
      auto fresh = platform::random_bytes(crypto_secretbox_KEYBYTES);
      secret.assign(fresh.begin(), fresh.end());
      const std::string name = key_name();
      if (!store_->store(name, platform::base64_encode(secret))) return std::nullopt;
      key_ = secret;
      key_name_ = name;
    }
  }
  auto nonce = platform::random_bytes(crypto_secretbox_NONCEBYTES);
  std::string sealed(nonce.begin(), nonce.end());
  sealed.resize(nonce.size() + crypto_secretbox_MACBYTES + token.size());
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + nonce.size()),
                        reinterpret_cast<const unsigned char*>(token.data()), token.size(), nonce.data(),
                        reinterpret_cast<const unsigned char*>(secret.data()));
  return platform::base64_encode(sealed);
}

Result<std::string> TokenProtection::unprotect(std::string_view value) {
  auto sealed = platform::base64_decode(value);
  constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!sealed || sealed->size() < kOverhead || !sodium_ready()) return std::string(value);
  std::optional<std::string> secret;
  {
    std::lock_guard lock(mutex_);
    auto found = key();
    // Without an answer the value may be sealed data: taken as the token, it
    // would be refused and the remembered sign-in ended for good.
    if (!found) return fail(std::move(found).error());
    secret = std::move(*found);
  }
  if (!secret) return std::string(value);
  std::string token(sealed->size() - kOverhead, '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->data());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 sealed->size() - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(secret->data())) != 0 ||
      !is_valid_utf8(token))
    return std::string(value);
  return token;
}

}  // namespace launcher::auth
