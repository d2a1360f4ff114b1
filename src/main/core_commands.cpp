#include "main/core_commands.h"

#include "core/log_line.h"
#include "minecraft/java/java_probe.h"
#include "settings/settings.h"

namespace launcher::commands {

Result<void> move_to_applications(const App&) { return fail("Hearthlode isn't running from a download"); }

Result<std::string> app_version(const App&) { return std::string(HEARTHLODE_VERSION); }

Result<void> log_frontend(const App&, std::string level, std::string message) {
  log_page_line(level, message);
  return {};
}

runtime::Task<Result<JsonText>> system_info(App) {
  // The job is named before the co_await: g++ 12 destroys a lambda temporary
  // inside a co_await expression twice.
  auto probe = [java_path = settings::current_settings().javaPath] { return minecraft::java::probe_java(java_path); };
  auto report = co_await runtime::run_blocking(std::move(probe));
  co_return JsonText{minecraft::java::system_info_json(report)};
}

}  // namespace launcher::commands
