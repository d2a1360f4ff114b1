// Holds the completion handler of a suspended coroutine so that any thread can
// resume it later. The handler always runs on the coroutine's own executor,
// never inline on the thread that completes it.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include "runtime/gate.h"

namespace launcher::runtime {

template <class... Args>
class Resume {
 public:
  Resume() = default;

  template <class Handler>
  explicit Resume(Handler handler)
      : gate_(detail::Gate::of(
            boost::asio::query(boost::asio::get_associated_executor(handler), boost::asio::execution::context))),
        fn_([h = std::move(handler)](Args... args) mutable {
          auto executor = boost::asio::get_associated_executor(h);
          // Deferred: from a worker (a task handing a permit or a value to
          // another) the resumed step runs on this same thread once the
          // current one returns, with no other thread woken for it.
          boost::asio::defer(executor, [h = std::move(h), ... args = std::move(args)]() mutable {
            std::move(h)(std::move(args)...);
          });
        }) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }

  // Resumes the coroutine once; later calls do nothing. Once the runtime has
  // begun to shut down the coroutine is left suspended: its frames belong to
  // a runtime that is going away, and freeing them here would touch what it
  // frees. That leak happens only at shutdown.
  void operator()(Args... args) {
    if (!fn_) return;
    auto fn = std::exchange(fn_, nullptr);
    // The hand-over and the end of every executor copy it made both happen
    // under the gate, before the runtime can finish shutting down.
    bool handed_over = gate_->run_if_open([&] {
      fn(std::move(args)...);
      fn = nullptr;
    });
    if (!handed_over) new std::move_only_function<void(Args...)>(std::move(fn));
  }

 private:
  std::shared_ptr<detail::Gate> gate_;
  std::move_only_function<void(Args...)> fn_;
};

}  // namespace launcher::runtime
