#include "main/endpoints_file.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace launcher {

Result<Endpoints> read_endpoints_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("can't read {}", path));
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = records::parse<Endpoints>(text.str());
  if (!parsed) return fail(fmt::format("{}: {}", path, parsed.error()));
  return std::move(*parsed);
}

}  // namespace launcher
