#include "msa/sign_in_flow.h"

namespace launcher::msa {

std::shared_ptr<std::atomic<bool>> SignInFlow::replace_work() {
  if (work_) work_->store(true);
  work_ = std::make_shared<std::atomic<bool>>(false);
  return work_;
}

SignInFlow::StopFlag SignInFlow::begin() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
  return replace_work();
}

bool SignInFlow::keep_code(const StopFlag& work, DeviceCode code) {
  std::lock_guard lock(mutex_);
  if (work != work_ || work->load()) return false;
  pending_ = std::move(code);
  return true;
}

std::optional<SignInFlow::Wait> SignInFlow::wait() {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  auto stop = replace_work();
  if (cancelled_) stop->store(true);
  return Wait{*pending_, std::move(stop)};
}

void SignInFlow::forget_code(const StopFlag& work) {
  std::lock_guard lock(mutex_);
  if (work == work_) pending_.reset();
}

void SignInFlow::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (work_) work_->store(true);
}

std::optional<DeviceCode> SignInFlow::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace launcher::msa
