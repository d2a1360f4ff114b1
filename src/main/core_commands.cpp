#include "main/core_commands.h"

#include <cstdio>

#include <fmt/format.h>

#include "minecraft/java/java_probe.h"
#include "settings/settings.h"

namespace launcher::commands {

Result<void> move_to_applications(const App&) { return fail("Hearthlode isn't running from a download"); }

Result<std::string> app_version(const App&) { return std::string(HEARTHLODE_VERSION); }

Result<void> log_frontend(const App&, std::string level, std::string message) {
  auto line = fmt::format("[ui:{}] {}\n", level, message);
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write: lines from threads don't interleave
  return {};
}

runtime::Task<Result<JsonText>> system_info(App) {
  auto java_path = settings::current_settings().javaPath;
  auto report = co_await runtime::run_blocking([java_path] { return minecraft::java::probe_java(java_path); });
  co_return JsonText{minecraft::java::system_info_json(report)};
}

}  // namespace launcher::commands
