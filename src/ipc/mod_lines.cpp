#include "ipc/mod_lines.h"

#include <openssl/crypto.h>

#include "core/utf8.h"
#include "records/json_fields.h"
#include "records/record.h"

namespace launcher::ipc {

bool authenticates(std::string_view line, std::string_view token) {
  auto message = records::parse_value(line);
  if (!message || records::value_of(*message, "type") != "auth") return false;
  auto given = records::optional_text_of(*message, "token");
  if (!given) return false;
  const auto& text = *given;
  // The length is no secret (it is always 64); the digits are, so they are
  // compared without an early exit.
  return text.size() == token.size() && CRYPTO_memcmp(text.data(), token.data(), token.size()) == 0;
}

ModLine read_mod_line(std::string_view line) {
  if (!is_valid_utf8(line)) return {ModLine::Kind::end, {}};
  auto message = records::parse_value(line);
  if (!message) return {ModLine::Kind::skip, {}};
  return {ModLine::Kind::message, std::move(*message)};
}

}  // namespace launcher::ipc
