// run_blocking, kept to a thin template over one compiled function so that
// including the runtime header stays cheap.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace launcher::runtime {

namespace detail {
// Runs job on the blocking pool and resumes the caller on its own executor
// once the job has returned.
Task<void> run_on_blocking_pool(std::move_only_function<void()> job);
}  // namespace detail

template <class Fn>
Task<std::invoke_result_t<Fn>> run_blocking(Fn fn) {
  using R = std::invoke_result_t<Fn>;
  // The job is named before the co_await: g++ 12 loses the result when the
  // lambda is a temporary inside the co_await expression.
  if constexpr (std::is_void_v<R>) {
    std::move_only_function<void()> job = std::move(fn);
    co_await detail::run_on_blocking_pool(std::move(job));
  } else {
    // Shared, so that a job still running when its caller is torn down
    // (at shutdown) never writes into a freed frame.
    auto result = std::make_shared<std::optional<R>>();
    std::move_only_function<void()> job = [fn = std::move(fn), result]() mutable { result->emplace(fn()); };
    co_await detail::run_on_blocking_pool(std::move(job));
    co_return std::move(**result);
  }
}

}  // namespace launcher::runtime
