// An in-memory keyring for tests: it answers like the Secret Service, or
// (answering = false) like a desktop where none runs.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace launcher::test {

class FakeSecretStore final : public platform::SecretStore {
 public:
  explicit FakeSecretStore(bool answering = true) : answering_(answering) {}

  std::optional<std::string> lookup(std::string_view name) override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (!answering_) return std::nullopt;
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }

  Result<void> store(std::string_view name, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (!answering_) return fail("The name org.freedesktop.secrets was not provided by any .service files");
    secrets_[std::string(name)] = std::string(secret);
    return {};
  }

  void set_answering(bool answering) {
    std::lock_guard lock(mutex_);
    answering_ = answering;
  }
  std::size_t lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::map<std::string, std::string> secrets() const {
    std::lock_guard lock(mutex_);
    return secrets_;
  }

 private:
  mutable std::mutex mutex_;
  bool answering_;
  std::size_t lookups_ = 0;
  std::map<std::string, std::string> secrets_;
};

}  // namespace launcher::test
