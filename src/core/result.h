// Results: an operation that can fail answers Result<T>, whose error is the
// one plain English sentence the player reads. Commands pass it on unchanged.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace launcher {

// The error of a Result: the sentence, whether it ends work the player
// asked to stop, and the system's code when a system call's refusal is the
// cause. A cancel is told apart by that kind, never by its words, and a
// cause (a name already taken, say) by that code, so nobody reads errno
// after a call that answered a Result. It reads as the sentence everywhere
// a string is taken; TRY, CO_TRY and fail() pass it on whole, kind and code
// included, while a new sentence built around it (a failure worded for its
// context) is a plain failure again, with no code.
class Error : public std::string {
 public:
  enum class Kind { failure, cancel };

  Error() = default;
  Error(std::string sentence, Kind kind = Kind::failure) : std::string(std::move(sentence)), kind_(kind) {}
  Error(std::string sentence, std::error_code code) : std::string(std::move(sentence)), code_(code) {}
  Error(const char* sentence) : std::string(sentence) {}

  Kind kind() const { return kind_; }
  // Empty unless the system refused.
  std::error_code code() const { return code_; }

 private:
  Kind kind_ = Kind::failure;
  std::error_code code_;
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
