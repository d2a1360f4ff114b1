// The launcher with its real pages and command table, for the window tests.
// PROBE_FALLBACK_MS sets how long the pages get to show the window.
// PROBE_SCRIPTS names a pipe the test writes scripts to, one JSON text a
// line: each runs in the pages as the body of an async function, and its
// answer comes back on standard error as "[eval N] <JSON>" (N counting from
// 1), or "[eval N] !<message>" when it failed. The test measures the pages
// as they are drawn in the launcher's own engine this way.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();
}

namespace {

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l && !found; l = l->next) found = find_view(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

WebKitWebView* pages_view() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && !found; l = l->next) found = find_view(GTK_WIDGET(l->data));
  g_list_free(windows);
  return found;
}

void answered(GObject* view, GAsyncResult* result, gpointer number) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const auto n = GPOINTER_TO_UINT(number);
  if (!value) {
    std::fprintf(stderr, "[eval %u] !%s\n", n, error ? error->message : "no answer");
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::fprintf(stderr, "[eval %u] %s\n", n, json ? json : "null");
  g_free(json);
  g_object_unref(value);
}

gboolean on_script(GIOChannel* channel, GIOCondition, gpointer) {
  static unsigned count = 0;
  gchar* line = nullptr;
  while (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL && line) {
    const auto script = nlohmann::json::parse(line, nullptr, false);
    g_free(line);
    line = nullptr;
    const unsigned n = ++count;
    WebKitWebView* view = pages_view();
    if (!script.is_string() || !view) {
      std::fprintf(stderr, "[eval %u] !%s\n", n, view ? "not a JSON text" : "no pages");
      continue;
    }
    const std::string body = script.get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   answered, GUINT_TO_POINTER(n));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  launcher::shell::LauncherOptions options{.pages = &launcher::shell::launcher_pages()};
  if (const char* ms = std::getenv("PROBE_FALLBACK_MS")) options.fallback_delay = std::chrono::milliseconds(std::atoi(ms));
  if (const char* pipe = std::getenv("PROBE_SCRIPTS")) {
    // Opened for writing too, so that the pipe never reads as ended between
    // two scripts.
    const int fd = ::open(pipe, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      GIOChannel* channel = g_io_channel_unix_new(fd);
      g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
      g_io_add_watch(channel, G_IO_IN, on_script, nullptr);
    }
  }
  return launcher::shell::run_launcher(options);
}
