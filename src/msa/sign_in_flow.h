// The device-code sign-in has one owner at a time. Each piece of work done
// for it (msa_begin asking for a code, msa_finish waiting for the player)
// holds a stop flag, and a new piece ends the one before: a page that
// reloads and begins again must not leave its abandoned code being polled,
// nor two waits polling one code. msa_cancel ends the current piece and
// marks the flow cancelled, so a wait started after it ends at once, until
// the next msa_begin. The work runs under its flag (runtime::unless_set), so
// the end reaches a request in flight, not only the next pause.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "core/guarded.h"
#include "msa/msa_records.h"

namespace launcher::msa {

class SignInFlow {
 public:
  using StopFlag = std::shared_ptr<const std::atomic<bool>>;

  struct Wait {
    DeviceCode code;
    StopFlag stop;
  };

  // For msa_begin: ends the work before and clears a cancel. The pending
  // code stays until keep_code replaces it.
  StopFlag begin();
  // Makes the code pending, unless the work that asked for it has been
  // ended meanwhile; answers whether it did.
  bool keep_code(const StopFlag& work, DeviceCode code);

  // For msa_finish: the pending code and the flag of a new wait, which ends
  // the work before. The flag starts set while the flow is cancelled. None
  // without a pending code; nothing changes then.
  std::optional<Wait> wait();
  // After a sign-in with the code: no code is pending any more, unless a
  // newer begin has brought one.
  void forget_code(const StopFlag& work);

  // msa_cancel.
  void cancel();

  std::optional<DeviceCode> pending() const;

 private:
  struct State {
    std::optional<DeviceCode> pending;
    bool cancelled = false;
    std::shared_ptr<std::atomic<bool>> work;

    // Ends the current work and puts a fresh flag in its place.
    std::shared_ptr<std::atomic<bool>> replace_work();
  };

  Guarded<State> state_;
};

}  // namespace launcher::msa
