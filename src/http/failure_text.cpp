/*
 * Builds the failure sentences as plain strings and keeps no state. out_of_descriptors and
 * too_slow give only a description, which the transfer then wraps with the address through
 * request_failure or body_failure; an address is shortened by bounded_text wherever it is shown.
 */
#include "http/failure_text.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "http/reason_phrase.h"

namespace launcher::http {

std::string request_failure(std::string_view url, std::string_view description) {
  return fmt::format("error sending request for url ({}): {}", bounded_text(url, kAddressChars), description);
}

// Takes an errno value; whatever is not ENFILE is blamed on the launcher, so pass only EMFILE or
// ENFILE.
std::string out_of_descriptors(int error) {
  return fmt::format("the {} has no file descriptors left to connect with ({})",
                     error == ENFILE ? "system" : "launcher", std::generic_category().message(error));
}

std::string body_failure(std::string_view url, std::string_view description) {
  return fmt::format("error reading response body from url ({}): {}", bounded_text(url, kAddressChars),
                     description);
}

std::string body_too_large(std::string_view url, std::uint64_t max_bytes) {
  return body_failure(url, fmt::format("the body is larger than {} bytes", max_bytes));
}

// Whole seconds read as seconds: 30000 ms gives "30 s", 1500 ms gives "1500 ms". Fractions of a
// millisecond are dropped.
std::string too_slow(std::uint64_t bytes, std::chrono::steady_clock::duration window) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
  const auto span = ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
  return fmt::format("Too slow: fewer than {} bytes arrived in {}", bytes, span);
}

std::string status_failure(std::string_view url, int status) {
  return fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                     status_text(status), bounded_text(url, kAddressChars));
}

// Statuses outside 400 to 599 succeed, a 304 included.
Result<void> check_status(int status, std::string_view url) {
  if (status >= 400 && status <= 599) return fail(status_failure(url, status));
  return {};
}

}  // namespace launcher::http
