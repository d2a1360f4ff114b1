// The launcher with the shell test page in place of the real pages and a few
// test commands beside the real command table. Configured by the test through
// PROBE_MODE, PROBE_PORT, PROBE_VALUE and PROBE_FALLBACK_MS.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "records/member_text.h"
#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& probe_pages();
}

namespace {

using launcher::App;
using launcher::shell::CommandHandler;
using launcher::shell::Reply;
using nlohmann::json;

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

const std::string kTricky = "\"quoted\" 'single' </script><script>alert(1)</script> \u2028 \u2029 \\ end";

// The texts of the message boxes on screen, as a player would read them.
json open_message_boxes() {
  json texts = json::array();
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    gchar* text = nullptr;
    g_object_get(l->data, "text", &text, nullptr);
    texts.push_back(text ? text : "");
    g_free(text);
  }
  g_list_free(windows);
  return texts;
}

CommandHandler with_probe_commands(CommandHandler table) {
  return [table](const App& app, launcher::webui::InvokeRequest call, Reply reply) {
    const std::string& name = call.command;
    const json& args = call.args;
    if (name == "probe_config") {
      reply(json{{"mode", env("PROBE_MODE", "show")},
                 {"port", std::atoi(env("PROBE_PORT", "9").c_str())},
                 {"value", env("PROBE_VALUE")}}
                .dump());
    } else if (name == "probe_echo") {
      reply(args.value("value", json()).dump());
    } else if (name == "probe_fail") {
      reply(launcher::fail(args.value("message", "")));
    } else if (name == "probe_emit") {
      // The payload as the page wrote it, so its member order survives.
      app.emit_text(args.value("name", ""), std::string(launcher::records::member_text(call.args_text, "payload").value_or("null")));
      reply(std::string("null"));
    } else if (name == "probe_dialogs") {
      reply(open_message_boxes().dump());
    } else if (name == "probe_main_thread") {
      reply(std::string(g_main_context_is_owner(g_main_context_default()) ? "true" : "false"));
    } else if (name == "probe_tricky") {
      app.emit("probe:tricky", {{"text", kTricky}});
      reply(std::string("null"));
    } else if (name == "probe_report") {
      std::fprintf(stderr, "[probe] %s %s %s\n", args.value("ok", false) ? "ok" : "FAIL",
                   args.value("name", "").c_str(), args.value("detail", "").c_str());
      reply(std::string("null"));
    } else {
      table(app, std::move(call), std::move(reply));
    }
  };
}

}  // namespace

int main() {
  launcher::shell::LauncherOptions options{.pages = &launcher::shell::probe_pages(),
                                           .wrap_commands = with_probe_commands};
  if (auto ms = env("PROBE_FALLBACK_MS"); !ms.empty()) options.fallback_delay = std::chrono::milliseconds(std::stoi(ms));
  return launcher::shell::run_launcher(options);
}
