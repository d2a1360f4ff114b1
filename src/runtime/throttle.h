// A send that a burst of changes asks for over and over (a whole list to the
// pages for every small change), held to a bounded rate. The first request
// after a quiet interval sends at once, on the caller's thread; requests
// within the interval of the last send fold into one send at its end, on the
// runtime. Sends never overlap, and each reads what it sends when it starts,
// so the last send of a burst carries the last change: a change is never
// lost, only joined to a later send.
//
// An interval of zero sends at once for every request.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "runtime/runtime.h"

namespace launcher::runtime {

class Throttle {
 public:
  explicit Throttle(Duration interval);
  ~Throttle() { stop(); }
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Sends at once after quiet; otherwise the send that waits for the end of
  // the interval (started here when none waits) covers this request too.
  void request(boost::asio::any_io_executor executor, std::function<void()> send);

  // Sends at once whatever the interval, in place of a send that waits: for
  // a change that must show without delay (the end of a sign-in).
  void send_now(const std::function<void()>& send);

  // Forgets a send that waits. An aborted wait ends at once.
  void stop();

  struct State;

 private:
  const Duration interval_;
  // Shared with the send that waits, which may run after this owner is gone.
  std::shared_ptr<State> state_;
};

}  // namespace launcher::runtime
