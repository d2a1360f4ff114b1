// Measures the time from starting the launcher to its window being on screen
// with the page drawn in it
// (the test page shows it after two drawn frames, as the launcher's pages
// do), against a bare WebKitGTK program that shows its window at once with
// the same page. Prints both medians and their ratio. Not a test: run it by
// hand (build/tests/shell/hearthlode_window_timing).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "launcher_process.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

using namespace std::chrono_literals;
using launcher::test::LauncherProcess;
using launcher::test::XvfbSession;

namespace {

double start_to_visible_ms(XvfbSession& x, const std::string& program, std::map<std::string, std::string> env) {
  const auto start = std::chrono::steady_clock::now();
  LauncherProcess process(program, env);
  while (std::chrono::steady_clock::now() - start < 20s) {
    // On screen with the page's header drawn (#f0a040), not just an empty window.
    auto w = x.find_window("Hearthlode");
    auto rect = w ? x.viewable_rect(*w) : std::nullopt;
    if (rect && x.on_screen(*w) && x.pixel(rect->x + 8, rect->y + 8) == 0xf0a040)
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(2ms);
  }
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  XvfbSession x;
  if (!x.ready()) return std::fprintf(stderr, "Xvfb did not start\n"), 1;
  launcher::test::TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  launcher::test::keep_backend_on_loopback(dir / "home/.local/share");
  std::map<std::string, std::string> env{
      {"DISPLAY", x.name()},         {"HOME", (dir / "home").string()},
      {"XDG_RUNTIME_DIR", (dir / "run").string()}, {"PATH", "/usr/bin:/bin"},
      {"NO_AT_BRIDGE", "1"},         {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"PROBE_MODE", "ready"},
  };
  if (::geteuid() == 0) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";

  std::vector<double> launcher, bare;
  for (int i = 0; i < runs; ++i) {
    launcher.push_back(start_to_visible_ms(x, HEARTHLODE_PROBE, env));
    auto bare_env = env;
    bare_env["BARE_PAGES"] = HEARTHLODE_PAGES;
    bare.push_back(start_to_visible_ms(x, HEARTHLODE_BARE, bare_env));
  }
  const double l = median(launcher), b = median(bare);
  std::printf("start to visible window, median of %d runs:\n  launcher %.0f ms\n  bare WebKitGTK %.0f ms\n"
              "  ratio launcher / bare %.2f\n", runs, l, b, l / b);
  return 0;
}
