// Measures what an idle launcher window costs: the CPU time of the launcher
// and its WebKit processes over some idle seconds, on the sign-in view, the
// Servers page, News and Settings, with a backend serving a catalog of four
// servers with their artwork and news whose first item is a long article,
// as players run it. Each page is measured in the
// window's first size, at 1580 x 980 and at the largest a player can drag it
// to on a 1920 x 1080 screen (the pages zoom with it, so every painted area
// grows), with GTK's animations on as players have them and again with them
// off (WebKit then reports reduced motion, and nothing should move). The
// window is focused and the pointer rests outside it. The launcher starts as
// a player starts it, from a clean environment; without a GPU it paints
// without compositing. Prints each page's figure in cores and the ratio to
// reduced motion, and ends with 1 when the idle sign-in view with its
// animations costs more than kSignInBound cores at any size. Run it by hand
// (build/tests/shell/hearthlode_idle_load [seconds [launcher program [page]]];
// the program defaults to the launcher with this tree's pages, and another
// build of it gives the figures to compare; a page's name, or the start of
// it, measures that page alone, at the large size first, as when profiling).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher_process.h"
#include "server/embedded_catalog.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

using namespace std::chrono_literals;
using launcher::test::FakeHttpServer;
using launcher::test::LauncherProcess;
using launcher::test::Reply;
using launcher::test::ScreenRect;
using launcher::test::XvfbSession;

namespace {

struct Page {
  const char* name;
  const char* ready;  // the pages' line once it is on screen
  int sidebar_y;      // its sidebar entry at zoom 1, or 0 when it is there from the start
};

struct Size {
  int width, height;  // 0 x 0: as the launcher opens
};
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
// The pages' design size, which the window opens at on this screen.
constexpr double kDesignWidth = 1120, kDesignHeight = 720;
// Cores the idle sign-in view may cost, launcher and WebKit together.
constexpr double kSignInBound = 0.15;

bool marked(XvfbSession& x, const ScreenRect& at, int y) {
  const unsigned long p = x.pixel(at.x + 1, at.y + y);
  return (p >> 16 & 0xff) > 0xd8 && (p & 0xff) < 0x70;
}

// CPU time so far of the launcher itself and of the processes below it (the
// page process and WebKit's helpers).
struct Cpu {
  std::chrono::nanoseconds launcher{0}, pages{0};
};
Cpu cpu_of(pid_t root) {
  Cpu sum;
  for (const auto& p : launcher::test::process_tree(root)) (p.pid == root ? sum.launcher : sum.pages) += p.cpu;
  return sum;
}

struct Cores {
  double launcher = -1, pages = -1;
  double total() const { return launcher + pages; }
};

// Cores used by the window over `idle`; negative figures when the page could
// not be reached.
Cores idle_cores(XvfbSession& x, const std::string& program, const std::map<std::string, std::string>& env,
                  const Page& page, const Size& size, std::chrono::seconds idle) {
  LauncherProcess launcher(program, env);
  if (!launcher.wait_line(page.ready, 60s)) return std::fprintf(stderr, "%s: never ready\n", page.name), Cores{};
  std::optional<Window> window;
  std::optional<ScreenRect> at;
  for (int i = 0; i < 100 && !(at && x.on_screen(*window)); ++i) {
    std::this_thread::sleep_for(50ms);
    window = x.find_window("Hearthlode");
    at = window ? x.viewable_rect(*window) : std::nullopt;
  }
  if (!at) return std::fprintf(stderr, "%s: no window\n", page.name), Cores{};
  if (size.width) {
    x.place_window(*window, {0, 0, size.width, size.height});
    for (int i = 0; i < 100 && !(at && at->width == size.width && at->height == size.height); ++i) {
      std::this_thread::sleep_for(50ms);
      at = x.viewable_rect(*window);
    }
    if (!at || at->width != size.width) return std::fprintf(stderr, "%s: not resized\n", page.name), Cores{};
    std::this_thread::sleep_for(1s);  // the new zoom's layout and paint
  }
  const double zoom = std::min(at->width / kDesignWidth, at->height / kDesignHeight);
  if (page.sidebar_y) {
    const int y = static_cast<int>(page.sidebar_y * zoom);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!marked(x, *at, y) && std::chrono::steady_clock::now() < deadline) {
      x.click(at->x + static_cast<int>(96 * zoom), at->y + y);
      std::this_thread::sleep_for(2s);
    }
    if (!marked(x, *at, y)) return std::fprintf(stderr, "%s: not shown\n", page.name), Cores{};
  }
  x.move_pointer(2, 2);
  x.focus_window(*window);
  std::this_thread::sleep_for(5s);  // entrances, artwork, the viewer's start
  const auto before = cpu_of(launcher.pid());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(idle);
  const auto after = cpu_of(launcher.pid());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto cores = [&](std::chrono::nanoseconds used) { return std::chrono::duration<double>(used).count() / elapsed; };
  return {cores(after.launcher - before.launcher), cores(after.pages - before.pages)};
}

void set_animations(const std::filesystem::path& home, bool on) {
  std::filesystem::create_directories(home / ".config/gtk-3.0");
  std::ofstream(home / ".config/gtk-3.0/settings.ini")
      << "[Settings]\ngtk-enable-animations=" << (on ? 1 : 0) << "\n";
}

// Signs in offline and remembers it, through the application core, so that
// the launcher opens on the main screen.
bool remember_a_player(const std::map<std::string, std::string>& env) {
  std::string command;
  for (const auto& [k, v] : env) command += k + "='" + v + "' ";
  command += std::string("'") + HEARTHLODE_HEADLESS + "' >/dev/null 2>&1 <<'EOF'\n" +
             R"({"id":1,"cmd":"login_offline","args":{"username":"Idle_Player","remember":true}})" + "\nEOF\n";
  return std::system(("env -i " + command).c_str()) == 0;
}

// A backend as players have one: the built-in catalog's four servers with
// their artwork and players online under the backend's own name (so the
// pages rebuild the sign-in view for it, as they do for a real one), its
// first news item an article of 2,000 words (the News page's feature), and
// an event stream that stays open without a word.
void serve_catalog(FakeHttpServer& backend) {
  auto catalog = nlohmann::json::parse(launcher::server::embedded_catalog_text());
  catalog["name"] = "Emberfall Network";
  std::string article;
  for (int i = 0; i < 2000; ++i) article += i % 12 ? " stone" : (i ? ". The river" : "The river");
  catalog["news"][0]["body"] = article;
  catalog["revision"] = 1;
  backend.route("GET", "/api/launcher", Reply::json(200, catalog));
  backend.route("GET", "/api/launcher/events",
                Reply::stream(200, {{0ms, ": open\n\n"}, {3600s, ""}}).header("Content-Type", "text/event-stream"));
}

}  // namespace

int main(int argc, char** argv) {
  const auto idle = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
  const std::string program = argc > 2 && *argv[2] ? argv[2] : HEARTHLODE_PAGES_PROGRAM;
  const std::string only = argc > 3 ? argv[3] : "";
  XvfbSession x(kScreenWidth, kScreenHeight);
  if (!x.ready()) return std::fprintf(stderr, "Xvfb did not start\n"), 1;
  launcher::test::TempDir dir;
  auto env = launcher::test::player_environment(dir.path(), x.name());
  env["PROBE_FALLBACK_MS"] = "60000";
  FakeHttpServer backend;
  serve_catalog(backend);
  std::ofstream(dir / "home/.local/share/Hearthlode/.launcher/settings.json")
      << nlohmann::json{{"serverUrl", backend.url()}}.dump();

  const Page pages[] = {
      {"sign-in view", "[ui:info] ready: sign-in view", 0},
      {"Servers", "[ui:info] ready: app view", 0},
      {"News", "[ui:info] ready: app view", 204},
      {"Settings", "[ui:info] ready: app view", 549},
  };
  // The first size, a large one, and the largest window the launcher allows
  // that the screen holds.
  Size sizes[] = {{0, 0}, {1580, 980}, {1680, 1080}};
  if (!only.empty()) std::swap(sizes[0], sizes[2]);
  std::printf("idle window with a catalog, %lld s a page: cores used by the launcher and its WebKit processes\n",
              static_cast<long long>(idle.count()));
  std::printf("  %-14s %-10s %24s %24s %8s\n", "page", "window", "animations (launcher+pages)", "reduced motion", "ratio");
  bool failed = false;
  for (const auto& page : pages) {
    if (!std::string_view(page.name).starts_with(only)) continue;
    for (const auto& size : sizes) {
      if (page.ready == pages[1].ready &&
          !std::filesystem::exists(dir / "home/.local/share/Hearthlode/.launcher/session.json") && !remember_a_player(env))
        return std::fprintf(stderr, "could not sign in through %s\n", HEARTHLODE_HEADLESS), 1;
      set_animations(dir / "home", true);
      const Cores on = idle_cores(x, program, env, page, size, idle);
      set_animations(dir / "home", false);
      const Cores off = idle_cores(x, program, env, page, size, idle);
      const std::string window = size.width ? std::to_string(size.width) + "x" + std::to_string(size.height) : "first";
      const bool bounded = page.ready == pages[0].ready;
      const bool over = bounded && !(on.launcher >= 0 && on.pages >= 0 && on.total() <= kSignInBound);
      std::printf("  %-14s %-10s %6.3f = %.3f + %.3f %10.3f = %.3f + %.3f %8.1f%s\n", page.name, window.c_str(),
                  on.total(), on.launcher, on.pages, off.total(), off.launcher, off.pages,
                  off.total() > 0 ? on.total() / off.total() : 0.0, over ? "  over the bound" : "");
      std::fflush(stdout);
      failed = failed || over;
    }
  }
  if (failed) std::printf("the idle sign-in view costs more than %.2f of a core\n", kSignInBound);
  return failed ? 1 : 0;
}
