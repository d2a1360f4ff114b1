/*
 * Reads the whole file and parses it as an Endpoints record; either step's failure comes back as
 * text that names the path.
 */
#include "main/endpoints_file.h"

#include <fmt/format.h>

#include "platform/whole_file.h"

namespace launcher {

Result<Endpoints> read_endpoints_file(const std::string& path) {
  const auto text = platform::read_file_bytes(path);
  if (!text) return fail(fmt::format("can't read {}", path));
  auto parsed = records::parse<Endpoints>(*text);
  if (!parsed) return fail(fmt::format("{}: {}", path, parsed.error()));
  return std::move(*parsed);
}

}  // namespace launcher
