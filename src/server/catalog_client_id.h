// The Microsoft sign-in client id that the last catalog refresh announced,
// kept apart from the Server state so that the sign-in reads it without
// reaching into the backend link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace launcher::server {

// The Microsoft sign-in client id of the catalog a refresh stored last; read
// by the Microsoft sign-in before its environment variable.
std::optional<std::string> catalog_client_id();
void set_catalog_client_id(std::optional<std::string> id);
// The same for the catalog stored at place `stored` (RefreshRounds::Ended):
// a catalog stored earlier that comes late leaves a later one's id alone.
void set_catalog_client_id(std::optional<std::string> id, std::uint64_t stored);

}  // namespace launcher::server
