// Which Microsoft sign-in client id to use: the one the last catalog refresh
// stored, else LAUNCHER_MS_CLIENT_ID.
#pragma once

#include <string>

#include "core/result.h"

namespace launcher::msa {

// A stored id that trims to nothing fails too: the variable is consulted
// only when the catalog stored none.
Result<std::string> microsoft_client_id();

}  // namespace launcher::msa
