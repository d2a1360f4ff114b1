// An in-memory keyring for tests: it answers like the Secret Service, or
// (answering = false) like a desktop where none runs. Lookups alone can be
// made to fail (a keyring that times out on reads but takes writes), and a
// test can hold every call at its start to see what waits behind it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/secret_store.h"

namespace launcher::test {

class FakeSecretStore final : public platform::SecretStore {
 public:
  explicit FakeSecretStore(bool answering = true) : answering_(answering) {}

  Result<std::optional<std::string>> lookup(std::string_view name) override {
    on_call();
    std::lock_guard lock(mutex_);
    ++lookups_;
    callers_.push_back(std::this_thread::get_id());
    if (!answering_ || lookups_failing_) return fail("Cannot autolaunch D-Bus without X11 $DISPLAY");
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  Result<void> store(std::string_view name, std::string_view secret) override {
    on_call();
    std::lock_guard lock(mutex_);
    callers_.push_back(std::this_thread::get_id());
    if (!answering_) return fail("The name org.freedesktop.secrets was not provided by any .service files");
    secrets_[std::string(name)] = std::string(secret);
    return {};
  }

  void set_answering(bool answering) {
    std::lock_guard lock(mutex_);
    answering_ = answering;
  }
  void set_lookups_failing(bool failing) {
    std::lock_guard lock(mutex_);
    lookups_failing_ = failing;
  }
  // Runs at the start of every later call, outside the store's lock.
  void set_on_call(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_call_ = std::move(hook);
  }
  std::size_t lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::map<std::string, std::string> secrets() const {
    std::lock_guard lock(mutex_);
    return secrets_;
  }
  void put(std::string name, std::string secret) {
    std::lock_guard lock(mutex_);
    secrets_[std::move(name)] = std::move(secret);
  }
  // The threads that asked the keyring anything, answered or not.
  std::vector<std::thread::id> callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  void on_call() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_call_;
    }
    if (hook) hook();
  }

  mutable std::mutex mutex_;
  bool answering_;
  bool lookups_failing_ = false;
  std::function<void()> on_call_;
  std::size_t lookups_ = 0;
  std::map<std::string, std::string> secrets_;
  std::vector<std::thread::id> callers_;
};

}  // namespace launcher::test
