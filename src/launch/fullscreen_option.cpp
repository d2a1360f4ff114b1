#include <system_error>

#include "core/ascii_text.h"
#include "launch/game_args.h"
#include "platform/whole_file.h"

namespace launcher::launch {

Result<void> set_fullscreen_option(const std::filesystem::path& options_file) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(options_file, ec)) {
    auto bytes = platform::read_file_bytes(options_file);
    if (!bytes) return fail(std::make_error_code(std::errc::io_error).message());
    text = std::move(*bytes);
  }
  const auto lines = lines_of(text);
  std::string out;
  bool replaced = false;
  for (auto line : lines) {
    if (line.starts_with("fullscreen:")) {
      line = "fullscreen:true";
      replaced = true;
    }
    out.append(line).push_back('\n');
  }
  if (!replaced) out += "fullscreen:true\n";
  return platform::write_file_atomic(options_file, out);
}

}  // namespace launcher::launch
