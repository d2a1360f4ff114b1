// Measures the time from starting the launcher with its own pages to their
// sign-in view on screen, against a bare WebKitGTK program that shows its
// window at once and boots the same pages (on their in-browser preview
// bridge). Both start as a player starts them, from a clean environment.
// Prints the medians and their ratio. Not a test: run it by hand
// (build/tests/shell/hearthlode_window_timing [runs]); the machine's load
// weighs on both alike, so the ratio is the figure to read.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "launcher_process.h"
#include "platform/render_node.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

using namespace std::chrono_literals;
using launcher::test::LauncherProcess;
using launcher::test::ScreenRect;
using launcher::test::XvfbSession;

namespace {

// The sign-in view is on screen once its card's active tab pill, Account or
// Offline (whichever the player used last), is drawn in the accent colour.
// The card centres its content, so the pill's height follows the sign-in
// methods on offer: it is looked for down both pills' columns.
bool accent(unsigned long rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xff), g = static_cast<int>(rgb >> 8 & 0xff), b = static_cast<int>(rgb & 0xff);
  return r > 0xd8 && g > 0x40 && g < 0x98 && b < 0x70;
}
bool sign_in_view(XvfbSession& x, const ScreenRect& at) {
  for (int y = 120; y < 320; y += 6)
    if (accent(x.pixel(at.x + 775, at.y + y)) || accent(x.pixel(at.x + 865, at.y + y))) return true;
  return false;
}

double start_to_sign_in_ms(XvfbSession& x, const std::string& program, const std::map<std::string, std::string>& env) {
  const auto start = std::chrono::steady_clock::now();
  LauncherProcess process(program, env);
  while (std::chrono::steady_clock::now() - start < 60s) {
    auto w = x.find_window("Hearthlode");
    auto rect = w ? x.viewable_rect(*w) : std::nullopt;
    if (rect && x.on_screen(*w) && sign_in_view(x, *rect))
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
  const auto env = launcher::test::player_environment(dir.path(), x.name());

  auto launcher_env = env;
  launcher_env["PROBE_FALLBACK_MS"] = "60000";
  auto bare_env = env;
  bare_env["BARE_PAGES"] = HEARTHLODE_UI;
  // The bare program paints the way the launcher chooses on this machine:
  // without a GPU render node, without compositing.
  if (!launcher::platform::usable_render_node()) bare_env["BARE_NO_COMPOSITING"] = "1";

  std::vector<double> launcher, bare;
  for (int i = 0; i < runs; ++i) {
    // Taken in turns, so that a change in the machine's load meets both.
    launcher.push_back(start_to_sign_in_ms(x, HEARTHLODE_PAGES_PROGRAM, launcher_env));
    bare.push_back(start_to_sign_in_ms(x, HEARTHLODE_BARE, bare_env));
    std::fprintf(stderr, "run %d: launcher %.0f ms, bare %.0f ms\n", i + 1, launcher.back(), bare.back());
  }
  const double l = median(launcher), b = median(bare);
  std::printf("launcher pages: start to sign-in view on screen, median of %d runs:\n  launcher %.0f ms\n"
              "  bare WebKitGTK %.0f ms\n  ratio launcher / bare %.2f\n", runs, l, b, l / b);
  return 0;
}
