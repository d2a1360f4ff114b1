// The launcher with its real pages and command table, for the window tests.
// Commands the pages call whose native side has not landed yet answer as
// tests/ui/pending_commands.json says, and only while the table lacks them.
// PROBE_FALLBACK_MS sets how long the pages get to show the window.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "main/command_table.h"
#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();
}

namespace {

using launcher::App;
using launcher::shell::CommandHandler;
using launcher::shell::Reply;
using nlohmann::json;

json pending_commands() {
  std::ifstream in(HEARTHLODE_PENDING_COMMANDS);
  auto read = json::parse(in, nullptr, false);
  return read.is_object() ? read.value("commands", json::object()) : json::object();
}

bool in_table(const std::string& name) {
  for (const auto& command : launcher::commands::command_table())
    if (command.name == name) return true;
  return false;
}

CommandHandler with_stand_ins(CommandHandler table) {
  return [table, pending = pending_commands()](const App& app, launcher::webui::InvokeRequest call, Reply reply) {
    if (pending.contains(call.command) && !in_table(call.command)) {
      const auto& stand_in = pending[call.command];
      if (stand_in.contains("error")) reply(launcher::fail(stand_in["error"].get<std::string>()));
      else reply(stand_in.value("answer", json()).dump());
      return;
    }
    table(app, std::move(call), std::move(reply));
  };
}

}  // namespace

int main(int argc, char** argv) {
  launcher::shell::LauncherOptions options{.pages = &launcher::shell::launcher_pages(),
                                           .wrap_commands = with_stand_ins};
  if (const char* ms = std::getenv("PROBE_FALLBACK_MS")) options.fallback_delay = std::chrono::milliseconds(std::atoi(ms));
  return launcher::shell::run_launcher(argc, argv, options);
}
