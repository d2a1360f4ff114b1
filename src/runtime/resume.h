// Holds the completion handler of a suspended coroutine so that any thread can
// resume it later. The handler always runs on the coroutine's own executor,
// never inline on the thread that completes it.
#pragma once

#include <functional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

namespace launcher::runtime {

template <class... Args>
class Resume {
 public:
  Resume() = default;

  template <class Handler>
  explicit Resume(Handler handler)
      : fn_([h = std::move(handler)](Args... args) mutable {
          auto executor = boost::asio::get_associated_executor(h);
          boost::asio::post(executor, [h = std::move(h), ... args = std::move(args)]() mutable {
            std::move(h)(std::move(args)...);
          });
        }) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }

  // Resumes the coroutine once; later calls do nothing.
  void operator()(Args... args) {
    if (!fn_) return;
    auto fn = std::exchange(fn_, nullptr);
    fn(std::move(args)...);
  }

 private:
  std::move_only_function<void(Args...)> fn_;
};

}  // namespace launcher::runtime
