// Results: an operation that can fail answers Result<T>, whose error is the
// one plain English sentence the player reads. Commands pass it on unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace launcher {

template <class T>
using Result = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

inline Failure fail(std::string message) { return Failure(std::move(message)); }

// Ends the process at once: for faults the code treats as impossible.
[[noreturn]] void die(std::string_view message);

}  // namespace launcher

// TRY(expr): evaluates a Result; on failure returns its error from the
// enclosing function, else yields the value (nothing for Result<void>).
#define TRY(...)                                                        \
  ({                                                                    \
    auto&& try_result_ = (__VA_ARGS__);                                 \
    if (!try_result_) return ::launcher::fail(std::move(try_result_).error()); \
    std::move(try_result_).value();                                     \
  })

// CO_TRY(expr): the same inside a coroutine.
#define CO_TRY(...)                                                     \
  ({                                                                    \
    auto&& try_result_ = (__VA_ARGS__);                                 \
    if (!try_result_) co_return ::launcher::fail(std::move(try_result_).error()); \
    std::move(try_result_).value();                                     \
  })
