#include "auth/token_protection.h"

#include <sodium.h>

#include <vector>

#include "core/utf8.h"
#include "platform/base64.h"
#include "platform/random.h"

namespace launcher::auth {
namespace {

constexpr std::string_view kKeyName = "account-key";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

TokenProtection::TokenProtection(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}

std::optional<std::string> TokenProtection::key(bool create) {
  std::lock_guard lock(mutex_);
  if (key_) return key_;
  if (!store_) return std::nullopt;
  if (auto stored = store_->lookup(kKeyName)) {
    std::string bytes = platform::base64_decode(*stored).value_or(std::string());
    if (bytes.size() == crypto_secretbox_KEYBYTES) {
      key_ = bytes;
      return key_;
    }
  }
  if (!create) return std::nullopt;
  auto fresh = platform::random_bytes(crypto_secretbox_KEYBYTES);
  std::string bytes(fresh.begin(), fresh.end());
  if (!store_->store(kKeyName, platform::base64_encode(bytes))) return std::nullopt;
  key_ = bytes;
  return key_;
}

std::optional<std::string> TokenProtection::protect(std::string_view token) {
  if (!sodium_ready()) return std::nullopt;
  auto secret = key(true);
  if (!secret) return std::nullopt;
  auto nonce = platform::random_bytes(crypto_secretbox_NONCEBYTES);
  std::string sealed(nonce.begin(), nonce.end());
  sealed.resize(nonce.size() + crypto_secretbox_MACBYTES + token.size());
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + nonce.size()),
                        reinterpret_cast<const unsigned char*>(token.data()), token.size(), nonce.data(),
                        reinterpret_cast<const unsigned char*>(secret->data()));
  return platform::base64_encode(sealed);
}

std::string TokenProtection::unprotect(std::string_view value) {
  auto sealed = platform::base64_decode(value);
  constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!sealed || sealed->size() < kOverhead || !sodium_ready()) return std::string(value);
  auto secret = key(false);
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
