/*
 * Lets one piece of sign-in work be current at a time by handing out stop flags, compared by
 * pointer under the state's guard.
 */
#include "msa/sign_in_flow.h"

namespace launcher::msa {

std::shared_ptr<std::atomic<bool>> SignInFlow::State::replace_work() {
  // Set before the pointer is replaced: afterwards the state can no longer reach the earlier work.
  if (work) work->store(true);
  work = std::make_shared<std::atomic<bool>>(false);
  return work;
}

SignInFlow::StopFlag SignInFlow::begin() {
  return state_.with([](State& state) -> StopFlag {
    state.cancelled = false;
    return state.replace_work();
  });
}

bool SignInFlow::keep_code(const StopFlag& work, DeviceCode code) {
  return state_.with([&](State& state) {
    // Both tests count: newer work changes the pointer, while cancel sets the flag and leaves the
    // pointer.
    if (work != state.work || work->load()) return false;
    state.pending = std::move(code);
    return true;
  });
}

std::optional<SignInFlow::Wait> SignInFlow::wait() {
  return state_.with([](State& state) -> std::optional<Wait> {
    if (!state.pending) return std::nullopt;
    auto stop = state.replace_work();
    // The fresh flag starts unset, so an earlier cancel has to be carried over.
    if (state.cancelled) stop->store(true);
    return Wait{*state.pending, std::move(stop)};
  });
}

void SignInFlow::forget_code(const StopFlag& work) {
  state_.with([&](State& state) {
    if (work == state.work) state.pending.reset();
  });
}

void SignInFlow::cancel() {
  state_.with([](State& state) {
    state.cancelled = true;
    if (state.work) state.work->store(true);
  });
}

std::optional<DeviceCode> SignInFlow::pending() const {
  return state_.with([](const State& state) { return state.pending; });
}

}  // namespace launcher::msa
