#include <system_error>

#include "core/ascii_text.h"
#include "launch/game_args.h"
#include "platform/file_beneath.h"
#include "platform/open_folder.h"
#include "platform/whole_file.h"

namespace launcher::launch {

Result<void> set_fullscreen_option(const std::filesystem::path& instance_folder) {
  // Written into the profile's folder reached from the folder of instance
  // folders, as the launch made it: a link planted at it since then can't
  // lead the write elsewhere.
  const auto instance = TRY(platform::OpenFolder::open_beneath(instance_folder.parent_path(), instance_folder, false));
  const auto options_file = instance_folder / "options.txt";
  std::string text;
  std::error_code ec;
  // A linked options.txt is the player's own arrangement (one file shared by
  // several instances, say): replacing it would silently turn it into a copy,
  // and writing through it would reach whatever it names. The caller logs
  // this like any failure and the launch goes on.
  if (std::filesystem::is_symlink(options_file, ec)) return fail("it is a link, so it is left as it is");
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
  return platform::write_file_in(instance, "options.txt", out);
}

}  // namespace launcher::launch
