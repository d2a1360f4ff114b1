// The sign-in view left alone, as players run it: a backend with a catalog,
// animations on, no GPU (so WebKit paints without compositing and every
// change is painted again by the CPU), the window in its first size and at
// the largest a 1920 x 1080 screen holds. What the X server sees drawn in
// the window is what the launcher and WebKit spent their time on.
#include <algorithm>
#include <vector>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher_process.h"
#include "server/embedded_catalog.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/time_bound.h"
#include "xvfb_session.h"

namespace launcher::test {
namespace {
using namespace std::chrono_literals;

struct IdleSize {
  const char* name;
  int width, height;  // 0 x 0: as the launcher opens
};

void PrintTo(const IdleSize& size, std::ostream* out) { *out << size.name; }

class IdleSignInView : public ::testing::TestWithParam<IdleSize> {
 protected:
  XvfbSession x{1920, 1080};
  TempDir dir;
};

// The card: 12 px from the view's right, top and bottom, 428 px wide, at
// the pages' zoom.
constexpr int kCardRight = 12, kCardWidth = 428;
constexpr double kDesignWidth = 1120, kDesignHeight = 720;

// The scene's particles move without pause, but none of them is seen under
// the card, so none may cost the window a repaint there: each frame would
// paint again everything between it and the particles in sight. The caret
// blinks in whichever field has the focus; the player has clicked the
// card's heading, as they might before reading it, so none does.
TEST_P(IdleSignInView, RepaintsOnlyTheSceneInSight) {
  const IdleSize& size = GetParam();
  ASSERT_TRUE(x.ready()) << "Xvfb did not start";
  FakeHttpServer backend;
  auto catalog = nlohmann::json::parse(server::embedded_catalog_text());
  catalog["name"] = "Emberfall Network";
  backend.route("GET", "/api/launcher", Reply::json(200, catalog));
  auto env = player_environment(dir.path(), x.name());
  std::ofstream(dir / "home/.local/share/Hearthlode/.launcher/settings.json")
      << nlohmann::json{{"serverUrl", backend.url()}}.dump();

  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env);
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: sign-in view", 60s));
  std::optional<Window> window;
  std::optional<ScreenRect> at;
  for (int i = 0; i < 100 && !(at && x.on_screen(*window)); ++i) {
    std::this_thread::sleep_for(50ms);
    window = x.find_window("Hearthlode");
    at = window ? x.viewable_rect(*window) : std::nullopt;
  }
  ASSERT_TRUE(at) << "no window";
  if (size.width) {
    x.place_window(*window, {0, 0, size.width, size.height});
    for (int i = 0; i < 100 && !(at && at->width == size.width && at->height == size.height); ++i) {
      std::this_thread::sleep_for(50ms);
      at = x.viewable_rect(*window);
    }
    ASSERT_TRUE(at && at->width == size.width && at->height == size.height) << "not resized";
  }
  ASSERT_TRUE(backend.hits("GET", "/api/launcher") > 0) << "the launcher never asked for the catalog";
  const double zoom = std::min(at->width / kDesignWidth, at->height / kDesignHeight);
  x.move_pointer(at->x + static_cast<int>(760 * zoom), at->y + static_cast<int>(91 * zoom));
  x.focus_window(*window);
  // The view rebuilt for the backend's catalog, its entrance, the new zoom:
  // a sanitized launcher takes several times as long to settle.
  std::this_thread::sleep_for(time_bound(4s));
  x.click_here();
  x.move_pointer(2, 2);

  const int card_left = at->width - static_cast<int>((kCardRight + kCardWidth) * zoom);
  // Creating a watch reports the whole window once.
  auto whole_window = [&](const ScreenRect& r) {
    return r.x == 0 && r.y == 0 && r.width == at->width && r.height == at->height;
  };
  auto drawn_under_card = [&](const std::vector<ScreenRect>& drawn) {
    return std::ranges::count_if(drawn, [&](const auto& r) { return !whole_window(r) && r.x + r.width > card_left + 2; });
  };
  // The click's and the pointer's leaving end in transitions of their own; on
  // a busy machine they finish late. The watch starts once a whole second
  // passes with nothing drawn under the card, which a card that keeps
  // repainting never reaches.
  bool settled = false;
  for (const auto until = std::chrono::steady_clock::now() + time_bound(20s);
       !settled && std::chrono::steady_clock::now() < until;)
    settled = drawn_under_card(x.drawn_over(*window, 1s)) == 0;
  ASSERT_TRUE(settled) << "the card was drawn again every second for 20 s";

  const auto drawn = x.drawn_over(*window, 8s);
  int scene = 0;
  for (const auto& r : drawn) {
    if (whole_window(r)) continue;
    ++scene;
    EXPECT_LE(r.x + r.width, card_left + 2) << "drawn under the card: " << r.x << "," << r.y << " " << r.width << "x"
                                            << r.height << " (the card starts at x " << card_left << ")";
  }
  EXPECT_GE(scene, 4) << "the scene's particles stood still for 8 s";
  for (const auto& line : launcher.lines()) EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
}

INSTANTIATE_TEST_SUITE_P(Window, IdleSignInView,
                         ::testing::Values(IdleSize{"FirstSize", 0, 0}, IdleSize{"Largest", 1680, 1080}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launcher::test
