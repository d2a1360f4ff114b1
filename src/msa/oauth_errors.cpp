/*
 * Turns a refused Microsoft sign-in into the sentence the player reads: oauth_error_text parses
 * the body and passes a readable OAuth error to oauth_error_message, and otherwise falls back to
 * the HTTP status.
 */
#include "msa/oauth_errors.h"

#include <fmt/format.h>

#include "core/unicode_trim.h"
#include "http/reason_phrase.h"

namespace launcher::msa {

std::string oauth_error_message(const OAuthError& error) {
  if (error.error == "invalid_client" || error.error == "unauthorized_client")
    return "The Azure app isn't set up for this sign-in: check the client ID and enable \"Allow public client "
           "flows\".";
  if (error.error == "invalid_grant") return "Your Microsoft sign-in expired. Sign in again.";
  std::string text = error.error_description.value_or(error.error);
  // The platform appends trace and correlation ids that mean nothing to a player.
  if (auto cut = text.find(" Trace ID:"); cut != std::string::npos) text.resize(cut);
  // The cut can leave a line break behind: "Code expired.\r\n Trace ID: 1" becomes "Code
  // expired.\r\n", and the trim makes it "Code expired.".
  return std::string(trim_unicode_space(text));
}

std::string oauth_error_text(int status, const std::string& body) {
  auto error = records::parse<OAuthError>(body);
  if (!error) return fmt::format("Microsoft sign-in failed ({})", http::status_text(status));
  return oauth_error_message(*error);
}

std::string unexpected_response(const std::string& detail) {
  return fmt::format("Unexpected response from Microsoft: {}", detail);
}

std::string network_error(const std::string& detail) { return fmt::format("Network error: {}", detail); }

}  // namespace launcher::msa
