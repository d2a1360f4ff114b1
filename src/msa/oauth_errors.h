// What the player reads when the Microsoft identity platform refuses.
#pragma once

#include <string>

#include "msa/msa_records.h"

namespace launcher::msa {

std::string oauth_error_message(const OAuthError& error);

// For a failed answer: its OAuth error's message, else "Microsoft sign-in
// failed (401 Unauthorized)".
std::string oauth_error_text(int status, const std::string& body);

// "Unexpected response from Microsoft: {}" and "Network error: {}".
std::string unexpected_response(const std::string& detail);
std::string network_error(const std::string& detail);

}  // namespace launcher::msa
