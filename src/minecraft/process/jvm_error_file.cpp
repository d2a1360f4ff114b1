#include "minecraft/process/jvm_error_file.h"

#include <fmt/format.h>

#include "platform/open_folder.h"

namespace launcher::process {

namespace fs = std::filesystem;

Result<fs::path> private_crash_folder(const fs::path& instance_folder) {
  // Reached from the folder of instance folders as the launch made the
  // profile's folder: a link planted at it or at logs since then would get
  // the folder made, and narrowed, wherever it leads.
  auto logs = TRY(platform::OpenFolder::open_beneath(instance_folder.parent_path(), instance_folder / "logs", true));
  auto crashes = TRY(logs.folder("jvm-crashes", true));
  // An older folder of the same name may have been made with the usual
  // mode: narrow it every time, before the game can write a report.
  TRY(crashes.set_mode(0700));
  return crashes.path();
}

std::string jvm_error_file_option(const fs::path& crash_folder) {
  // %p is the JVM's own placeholder for its process id.
  return fmt::format("-XX:ErrorFile={}", (crash_folder / "hs_err_pid%p.log").string());
}

}  // namespace launcher::process
