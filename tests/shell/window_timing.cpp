// Measures the time from starting the launcher to its window being on screen
// with the page drawn in it, against a bare WebKitGTK program that shows its
// window at once with the same pages. Two rounds: the shell's test page
// (shown after two drawn frames) and the launcher's own pages (shown once
// their boot has drawn the first view twice). Prints the medians and their
// ratios. Not a test: run it by hand (build/tests/shell/hearthlode_window_timing [runs]).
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

// The test page's header is #f0a040; the launcher's pages are dark from their
// first paint on (the theme's background, then the sign-in scene), while an
// empty window is light.
bool probe_header(unsigned long rgb) { return rgb == 0xf0a040; }
bool dark_page(unsigned long rgb) { return (rgb >> 16 & 0xff) < 0x40 && (rgb >> 8 & 0xff) < 0x40 && (rgb & 0xff) < 0x40; }

double start_to_visible_ms(XvfbSession& x, const std::string& program, std::map<std::string, std::string> env,
                           bool (*drawn)(unsigned long)) {
  const auto start = std::chrono::steady_clock::now();
  LauncherProcess process(program, env);
  while (std::chrono::steady_clock::now() - start < 30s) {
    auto w = x.find_window("Hearthlode");
    auto rect = w ? x.viewable_rect(*w) : std::nullopt;
    if (rect && x.on_screen(*w) && drawn(x.pixel(rect->x + 8, rect->y + 8)))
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

  struct Round {
    const char* name;
    const char* program;
    const char* pages;
    bool (*drawn)(unsigned long);
  };
  const Round rounds[] = {
      {"shell test page", HEARTHLODE_PROBE, HEARTHLODE_PAGES, probe_header},
      {"launcher pages", HEARTHLODE_PAGES_PROGRAM, HEARTHLODE_UI, dark_page},
  };
  for (const auto& round : rounds) {
    std::vector<double> launcher, bare;
    for (int i = 0; i < runs; ++i) {
      auto launcher_env = env;
      launcher_env["PROBE_FALLBACK_MS"] = "60000";
      launcher.push_back(start_to_visible_ms(x, round.program, launcher_env, round.drawn));
      auto bare_env = env;
      bare_env["BARE_PAGES"] = round.pages;
      bare.push_back(start_to_visible_ms(x, HEARTHLODE_BARE, bare_env, round.drawn));
    }
    const double l = median(launcher), b = median(bare);
    std::printf("%s: start to visible window, median of %d runs:\n  launcher %.0f ms\n  bare WebKitGTK %.0f ms\n"
                "  ratio launcher / bare %.2f\n", round.name, runs, l, b, l / b);
  }
  return 0;
}
