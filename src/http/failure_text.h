// The one place that words the client's failures. Each is a plain sentence
// naming the address and, where libcurl gave one, its own description.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::http {

// No answer came: connection, TLS, sending or waiting for the headers failed.
std::string request_failure(std::string_view url, std::string_view description);

// The description of a connection whose socket could not be opened because
// the launcher (EMFILE) or the system (ENFILE) had no descriptor left.
std::string out_of_descriptors(int error);

// The answer started but its body broke off.
std::string body_failure(std::string_view url, std::string_view description);

// The answer's body is longer than the reader keeps.
std::string body_too_large(std::string_view url, std::uint64_t max_bytes);

// The description of a file that came slower than its least speed.
std::string too_slow(std::uint64_t bytes, std::chrono::steady_clock::duration window);

// An answer with an error status (400 to 599).
std::string status_failure(std::string_view url, int status);

// Fails with status_failure for a status of 400 to 599.
Result<void> check_status(int status, std::string_view url);

}  // namespace launcher::http
