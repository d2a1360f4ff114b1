// Results: an operation that can fail answers Result<T>, whose error is the
// one plain English sentence the player reads. Commands pass it on unchanged.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace launcher {

// The error of a Result: the sentence, and whether it ends work the player
// asked to stop. A cancel is told apart by that kind, never by its words.
// It reads as the sentence everywhere a string is taken; TRY, CO_TRY and
// fail() pass it on whole, kind included, while a new sentence built around
// it (a failure worded for its context) is a plain failure again.
class Error : public std::string {
 public:
  enum class Kind { failure, cancel };

  Error() = default;
  Error(std::string sentence, Kind kind = Kind::failure) : std::string(std::move(sentence)), kind_(kind) {}
  Error(const char* sentence) : std::string(sentence) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_ = Kind::failure;
};

template <class T>
using Result = std::expected<T, Error>;

using Failure = std::unexpected<Error>;

inline Failure fail(Error error) { return Failure(std::move(error)); }

// What a cancel says; the player reads it where the cancel is shown at all.
inline constexpr std::string_view kCancelled = "cancelled";

// The end of work the player asked to stop.
inline Failure cancelled() { return fail(Error(std::string(kCancelled), Error::Kind::cancel)); }

inline bool is_cancel(const Error& error) { return error.kind() == Error::Kind::cancel; }

// Prints the sentence where a value is shown to a developer (a failed
// check's message), rather than its characters one by one.
void PrintTo(const Error& error, std::ostream* out);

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
