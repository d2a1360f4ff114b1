/*
 * Builds the ordered list of backend addresses to try, and reads and writes the record it draws
 * on. A valid address from the settings replaces the whole list; without one, the remembered
 * addresses, the default and the mirrors pass through one filter that normalises them and drops
 * repeats. web_socket_address() stands apart and turns a base into its WebSocket form.
 */
#include "server/backend_addresses.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/endpoints.h"
#include "folders/data_files.h"
#include "folders/data_folder.h"
#include "records/record_file.h"
#include "settings/server_url.h"
#include "settings/settings.h"

namespace launcher::server {

std::optional<std::string> web_socket_address(std::string_view base, std::string_view path) {
  for (auto [web, socket] : {std::pair{"https://", "wss://"}, std::pair{"http://", "ws://"}}) {
    const std::string_view scheme = web;
    if (base.size() >= scheme.size() && ascii_iequals(base.substr(0, scheme.size()), scheme))
      return fmt::format("{}{}{}", socket, base.substr(scheme.size()), path);
  }
  return std::nullopt;
}

Known read_known(const std::filesystem::path& file) {
  return records::read_record_file<Known>(file).value_or(Known{});
}

Result<void> write_known(const std::filesystem::path& file, const Known& known) {
  return records::write_record_file(file, known);
}

std::vector<std::string> candidate_bases(std::string_view server_url_setting,
                                         const std::optional<std::filesystem::path>& known_file,
                                         std::string_view default_base) {
  if (auto pinned = settings::normalize_server_url(server_url_setting)) return {*pinned};

  Known known = known_file ? read_known(*known_file) : Known{};
  std::vector<std::string> bases;
  auto take = [&bases](std::string_view address) {
    auto normalized = settings::normalize_server_url(address);
    // Compared after normalising, so two spellings that normalise alike are tried once, at the
    // earlier place.
    if (normalized && std::find(bases.begin(), bases.end(), *normalized) == bases.end())
      bases.push_back(std::move(*normalized));
  };
  if (known.announced) take(*known.announced);
  if (known.lastGood) take(*known.lastGood);
  take(default_base);
  // A hand-edited server.json is held to the same bound as a written one.
  for (std::size_t i = 0; i < known.mirrors.size() && i < kMostMirrors; ++i) take(known.mirrors[i]);
  return bases;
}

std::vector<std::string> candidate_bases(const App& app) {
  // Failing to make this path costs only the remembered addresses and mirrors; the setting and the
  // endpoints' backend are still used.
  auto known_file = folders::data_file_path(folders::kServerFile);
  return candidate_bases(settings::current_settings().serverUrl,
                         known_file ? std::optional(*known_file) : std::nullopt, endpoints(app).backend);
}

}  // namespace launcher::server
