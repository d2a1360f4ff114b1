#include "main/core_commands.h"

#include <cstdio>

#include <fmt/format.h>

#include "minecraft/java/java_probe.h"
#include "settings/settings.h"

namespace launcher::commands {

Result<void> move_to_applications(const App&) { return fail("Hearthlode isn't running from a download"); }

Result<std::string> app_version(const App&) { return std::string(HEARTHLODE_VERSION); }

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') out += "\\n";
    else if (byte == '\r') out += "\\r";
    else if (byte == '\t') out += "\\t";
    else if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{:04x}", byte);
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80)
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
    else out += text[i];
  }
  return out;
}

Result<void> log_frontend(const App&, std::string level, std::string message) {
  auto line = fmt::format("[ui:{}] {}\n", log_safe(level), log_safe(message));
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write: lines from threads don't interleave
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
