#include <system_error>

#include "core/ascii_text.h"
#include "launch/game_args.h"
#include "platform/whole_file.h"

namespace launcher::launch {

Result<void> set_fullscreen_option(const std::filesystem::path& options_file) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(options_file, ec)) {
    text = TRY(platform::read_whole_file(options_file));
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
