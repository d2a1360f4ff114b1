#include "shell/launcher.h"

#include <glib-unix.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/log_line.h"
#include "core/main_window.h"
#include "folders/data_folder.h"
#include "folders/data_profile.h"
#include "main/command_table.h"
#include "main/startup.h"
#include "platform/inherited_descriptors.h"
#include "platform/single_instance.h"
#include "shell/gtk_file_dialogs.h"
#include "shell/input_order.h"
#include "shell/page_process.h"
#include "shell/rendering_path.h"
#include "shell/second_starts.h"
#include "shell/web_view.h"
#include "shell/window.h"

namespace launcher::shell {

std::string_view window_icon_png();  // icon.png, embedded at build time

namespace {

// What the window side is configured with; built once before the window exists.
struct AppContext {
  std::string policy_header;
};

AppContext build_app_context(const webui::PageAssets& pages) {
  return {webui::content_security_policy(pages.policy, pages.script_hashes)};
}

// The context is built on a thread of its own with an 8 MiB stack while the
// main thread waits.
AppContext build_app_context_on_big_stack(const webui::PageAssets& pages) {
  struct Job {
    const webui::PageAssets* pages;
    AppContext context;
  } job{&pages, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->context = build_app_context(*j->pages);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) exit_at_start("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

// Without a valid data profile name only one launcher runs per user; a
// second start hands over to the running one and ends here with code 0.
std::shared_ptr<platform::SingleInstanceGuard> guard_or_hand_over() {
  if (folders::profile_env_name()) return nullptr;
  auto folder = platform::single_instance_folder();
  auto acquired = folder ? platform::SingleInstanceGuard::acquire(*folder, second_start_line())
                         : Result<platform::SingleInstanceGuard::Acquired>(fail(folder.error()));
  if (!acquired) {
    log_line("single instance", fmt::format("guard unavailable: {}", acquired.error()));
    return nullptr;
  }
  if (auto* handed = std::get_if<platform::HandedOver>(&*acquired)) {
    if (!handed->answered) log_line("single instance", "another launcher is running but did not answer");
    std::exit(0);
  }
  std::shared_ptr<platform::SingleInstanceGuard> guard =
      std::move(std::get<std::unique_ptr<platform::SingleInstanceGuard>>(*acquired));
  platform::install_process_guard(guard);
  return guard;
}

// The running instance hears of a second start: its arguments are ignored,
// the window comes back, shows itself and takes the focus.
void on_second_instance(const App& app) {
  MainWindow* window = main_window(app);
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

struct Running {
  startup::Core* core;
  std::chrono::milliseconds fallback_delay;
  GtkMainWindow* window;
};

// The setup step, once the event loop runs.
gboolean setup_app(gpointer data) {
  auto* running = static_cast<Running*>(data);
  if (auto setup = running->core->setup(); !setup) exit_at_start("Failed to setup app", setup.error());
  running->window->fit_to_monitor();
  running->window->watch_size();
  g_timeout_add(
      static_cast<guint>(running->fallback_delay.count()),
      [](gpointer data) -> gboolean {
        // Shown, not focused: the player may be busy in another window.
        MainWindow* window = main_window(static_cast<Running*>(data)->core->app());
        if (window && !window->is_visible()) window->show();
        return G_SOURCE_REMOVE;
      },
      running);
  return G_SOURCE_REMOVE;
}

// The web view of the pages, its calls to be served by the bridge. The
// page process takes longer to come up than anything else at start, so the
// pages start loading first and the core and the window are built while it
// starts.
WebKitWebView* create_pages_view(const LauncherOptions& options, const AppContext& context,
                                 const std::filesystem::path& website_data, bool without_compositing, Bridge& bridge) {
  WebKitWebView* view = create_web_view(
      {options.pages, context.policy_header, website_data / "webview", without_compositing,
       view_transitions_paint(without_compositing)},
      bridge.content_manager());
  bridge.set_view(view);
  return view;
}

// The pages' calls go to the command table (wrapped when the options say
// so), their window operations to the window once there is one. The calls
// arrive only once the event loop runs.
void serve_pages(Bridge& bridge, const App& app, const LauncherOptions& options,
                 const std::shared_ptr<GtkMainWindow>& window) {
  CommandHandler table = [](const App& app, webui::InvokeRequest call, Reply reply) {
    commands::answer_call(commands::Call{std::move(call.command), std::move(call.args), app,
                                         commands::AnswerSlot(std::move(reply)), std::move(call.args_text)});
  };
  if (options.wrap_commands) table = options.wrap_commands(std::move(table));
  bridge.serve(app, std::move(table), [&window](webui::WindowOp op) {
    if (window) window->run(op);
  });
}

// The window around the view: the application's main window, and the parent
// of its file dialogs.
std::shared_ptr<GtkMainWindow> make_main_window(const App& app, WebKitWebView* view, const LauncherOptions& options) {
  auto window = std::make_shared<GtkMainWindow>(view, window_icon_png());
  app.manage<MainWindow>(window);
  reload_pages_when_their_process_ends(*window, view, options.page_restarts);
  app.manage<desktop::FileDialogs>(std::make_shared<GtkFileDialogs>(window->gtk()));
  return window;
}

}  // namespace

int run_launcher(const LauncherOptions& options) {
  platform::keep_standard_descriptors_open();
  auto guard = guard_or_hand_over();
  const AppContext context = build_app_context_on_big_stack(*options.pages);
  const bool without_compositing = paint_without_compositing();

  if (!gtk_init_check(nullptr, nullptr)) exit_at_start("error while running the launcher", "cannot open the display");
  // Before the web view's storage makes the data folder: with a data profile
  // that folder lies inside "profiles", which would then count as already
  // moved and keep the old profiles folder out.
  startup::move_legacy_files();
  auto website_data = folders::data_folder();
  if (!website_data) exit_at_start("error while running the launcher", website_data.error());

  Bridge bridge;
  WebKitWebView* view = create_pages_view(options, context, *website_data, without_compositing, bridge);
  InputOrder input_order(view);
  webkit_web_view_load_uri(view, std::string(webui::kStartAddress).c_str());

  auto events = std::make_shared<PageEvents>();
  events->attach(view);
  startup::Core core({.events = events, .legacy_files_moved = true});
  const App& app = core.app();
  // Lives until the process ends: the pages' window operations reach it.
  std::shared_ptr<GtkMainWindow> window;
  serve_pages(bridge, app, options, window);
  window = make_main_window(app, view, options);

  Running running{&core, options.fallback_delay, window.get()};
  std::optional<SecondStartWatch> second_starts;
  if (guard) second_starts.emplace(*guard, [&app] { on_second_instance(app); });
  g_idle_add(setup_app, &running);
  gtk_main();

  // Closing the window ends the program; running tasks end with it.
  events->attach(nullptr);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace launcher::shell
