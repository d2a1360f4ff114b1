// The catalog built into the program, for when no other can be had.
#pragma once

#include <string_view>

#include "server/catalog_records.h"

namespace launcher::server {

// The JSON text as built in.
std::string_view embedded_catalog_text();

// The text read as a Catalog; it always reads, so a failure ends the process.
Catalog embedded_catalog();

}  // namespace launcher::server
