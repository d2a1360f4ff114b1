/*
 * Takes the catalog's id, or the environment variable when the catalog has none, and trims it
 * before testing for emptiness, so white space alone ends in the set-up message.
 */
#include "msa/client_id.h"

#include <cstdlib>

#include "core/unicode_trim.h"
#include "core/utf8.h"
#include "server/catalog_client_id.h"

namespace launcher::msa {

Result<std::string> microsoft_client_id() {
  auto id = server::catalog_client_id();
  if (!id) {
    const char* variable = std::getenv("LAUNCHER_MS_CLIENT_ID");
    // Bytes that aren't valid UTF-8 count as no variable.
    if (variable && is_valid_utf8(variable)) id = variable;
  }
  std::string trimmed = id ? std::string(trim_unicode_space(*id)) : std::string();
  if (trimmed.empty())
    return fail(
        "Microsoft sign-in isn't set up: add your Azure app's client ID in the admin panel (Accounts) or set "
        "LAUNCHER_MS_CLIENT_ID (see README).");
  return trimmed;
}

}  // namespace launcher::msa
