// Which base addresses the program tries for its backend, in order, and the
// record of what the backend last announced (server.json).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "records/record.h"

namespace launcher::server {

// The program's own backend: tried after the announced and last good
// addresses, before the mirrors.
inline constexpr std::string_view kDefaultServerUrl = "https://api.hearthlode.net";

// Every refresh fetches from each candidate, so a catalog's mirror list must
// not decide how many connections a refresh opens: the first this many
// valid mirrors are kept and tried.
inline constexpr std::size_t kMostMirrors = 16;

// The WebSocket address of path below a backend base: "http://" becomes
// "ws://" and "https://" "wss://" (the scheme in any case); none for a base
// of another scheme.
std::optional<std::string> web_socket_address(std::string_view base, std::string_view path);

// server.json: what the last successful catalog fetch learned.
struct Known {
  std::optional<std::string> announced;  // the catalog's own serverUrl, normalised
  std::optional<std::string> lastGood;   // the base that answered
  std::vector<std::string> mirrors;      // the catalog's first valid mirrors, normalised, at most kMostMirrors
};

// server.json as Known; defaults when the file is missing, unreadable or
// does not read as the record.
Known read_known(const std::filesystem::path& file);

// Writes server.json in its pretty form.
Result<void> write_known(const std::filesystem::path& file, const Known& known);

// The candidate bases, never empty: the serverUrl setting alone when it is a
// valid address (server.json is then not read); otherwise announced,
// lastGood, the default address and the first kMostMirrors mirrors, each
// normalised, invalid ones skipped, exact repeats dropped. known_file is none when the data-file
// path could not be made.
std::vector<std::string> candidate_bases(std::string_view server_url_setting,
                                         const std::optional<std::filesystem::path>& known_file,
                                         std::string_view default_base = kDefaultServerUrl);

// The same for the running program: the current serverUrl setting,
// server.json in the data folder, and the backend address of its endpoints.
std::vector<std::string> candidate_bases(const App& app);

}  // namespace launcher::server

template <>
inline constexpr auto launcher::records::describe<launcher::server::Known> =
    record<server::Known>("Known", member("announced", &server::Known::announced),
                          member("lastGood", &server::Known::lastGood), member("mirrors", &server::Known::mirrors));
