// The launcher's window under a private X server: when it appears, what the
// page bridge delivers, what the content policy blocks, a second start, and
// the pages' storage across a restart. Writes window.png for people to look at.
#include <arpa/inet.h>
#include <signal.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher_process.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

namespace launcher::test {
namespace {
using namespace std::chrono_literals;

// A process under `root` whose command name is `comm`.
std::optional<pid_t> descendant_named(pid_t root, const std::string& comm) {
  const auto tree = process_tree(root);
  for (size_t i = 1; i < tree.size(); ++i)
    if (tree[i].comm == comm) return tree[i].pid;
  return std::nullopt;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return condition();
}

// A loopback port that must never be contacted: the pages try to reach it.
class Tripwire {
 public:
  Tripwire() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Tripwire() { ::close(fd_); }
  int port() const { return port_; }
  bool touched() const {
    int peer = ::accept(fd_, nullptr, nullptr);
    if (peer < 0) return false;
    ::close(peer);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A connection to the running launcher's single-instance socket that never
// says anything.
int silent_connection(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket_path;
  return fd;
}

const char* const kBridgeChecks[] = {
    "answer-is-json-value",  "failure-is-bare-sentence", "unknown-command-rejected",
    "event-reaches-listener", "unlisten-stops-events",    "tricky-payload-intact",
    "platform-is-linux",      "inline-script-blocked",    "fetch-blocked",
    "websocket-blocked",      "links-and-windows-stay-home", "event-keeps-member-order",
    "at-once-on-main-thread", "at-once-in-call-order",       "record-argument-duplicate-key-refused",
    "alert-and-confirm-reach-no-message-box",
};

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    keep_backend_on_loopback(dir / "home/.local/share");
  }

  std::map<std::string, std::string> env(const std::string& mode) const {
    std::map<std::string, std::string> e{
        {"DISPLAY", x.name()},
        {"HOME", (dir / "home").string()},
        {"XDG_DATA_HOME", (dir / "home/.local/share").string()},
        {"XDG_CONFIG_HOME", (dir / "home/.config").string()},
        {"XDG_CACHE_HOME", (dir / "home/.cache").string()},
        {"XDG_RUNTIME_DIR", (dir / "run").string()},
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"PROBE_MODE", mode},
        {"PROBE_PORT", std::to_string(tripwire.port())},
        {"PROBE_FALLBACK_MS", "60000"},
    };
    // A sanitized build's settings reach the launcher too, so its reports
    // carry their stacks.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) e[name] = value;
    return e;
  }

  static std::string dump(const LauncherProcess& p) {
    std::string out;
    for (const auto& line : p.lines()) out += "  " + line + "\n";
    return out;
  }

  // The window once the sign-in view is on screen and its card has entered.
  std::optional<Window> sign_in_on_screen(LauncherProcess& launcher) {
    if (!launcher.wait_line("[ui:info] ready: sign-in view", 60s)) {
      ADD_FAILURE() << "no sign-in view; the launcher said:\n" << dump(launcher);
      return std::nullopt;
    }
    auto window = x.find_window("Hearthlode");
    if (!window || !eventually([&] { return x.on_screen(*window); }, 5s)) {
      ADD_FAILURE() << "the launcher's window is not on screen";
      return std::nullopt;
    }
    std::this_thread::sleep_for(3s);  // the card's entrance
    return window;
  }

  // The "Offline" tab sits beside "Account" in the card's upper half, the
  // player name field and "Play offline" under them. A busy machine can drop
  // a click made while the pane is still switching, so the player tries
  // again, as a person would. True once the sign-in is remembered.
  // `typed`, when given, runs once the name is in the field.
  bool sign_in_offline(Window window, const ScreenRect& at, const std::string& name = "alex",
                       const std::function<void()>& typed = {}) {
    const auto session = dir / "home/.local/share/Hearthlode/.launcher/session.json";
    for (int attempt = 0; attempt < 3; ++attempt) {
      x.click(at.x + 865, at.y + 234);
      std::this_thread::sleep_for(1s);
      x.focus_window(window);
      x.click(at.x + 893, at.y + 330);
      for (int i = 0; i < 16; ++i) x.press_key("BackSpace");
      x.type_text(name);
      if (typed) typed();
      x.click(at.x + 893, at.y + 399);
      if (eventually([&] { return std::filesystem::exists(session); }, 10s)) return true;
    }
    return false;
  }

  // The main screen opens on Servers: its sidebar entry carries the accent
  // bar at the window's left edge.
  bool servers_marked(const ScreenRect& at) {
    const unsigned long p = x.pixel(at.x + 1, at.y + 104);
    const int r = static_cast<int>(p >> 16 & 0xff), g = static_cast<int>(p >> 8 & 0xff), b = static_cast<int>(p & 0xff);
    return r > 0xd8 && g > 0x40 && g < 0x98 && b < 0x70;
  }

  void expect_bridge_checks(const LauncherProcess& p) {
    for (const char* name : kBridgeChecks) {
      bool ok = false;
      for (const auto& line : p.lines()) ok = ok || line.starts_with(std::string("[probe] ok ") + name);
      EXPECT_TRUE(ok) << name << " did not pass; the launcher said:\n" << dump(p);
    }
  }

  XvfbSession x;
  TempDir dir;
  Tripwire tripwire;
};

TEST_F(LauncherWindow, AppearsWhenThePageShowsItAndComesForwardOnASecondStart) {
  LauncherProcess first(HEARTHLODE_PROBE, env("show"));
  ASSERT_TRUE(first.wait_line("[probe] ok checks-done", 30s)) << dump(first);
  auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window) << "no window titled Hearthlode";
  EXPECT_FALSE(x.on_screen(*window)) << "the window is on screen before the page showed it";
  expect_bridge_checks(first);
  EXPECT_FALSE(tripwire.touched()) << "a page reached the network";

  EXPECT_TRUE(eventually([&] { return x.on_screen(*window); }, 5s)) << "the page's show did not show the window";
  EXPECT_TRUE(first.wait_line("[ui:info] ready: probe view", 5s)) << dump(first);
  auto rect = x.viewable_rect(*window);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 1120);
  EXPECT_EQ(rect->height, 720);
  std::this_thread::sleep_for(200ms);  // let the first frame settle for the picture
  EXPECT_TRUE(x.screenshot(HEARTHLODE_SCREENSHOT_DIR "/window.png"));

  x.focus_root();
  // Connections that never speak hold up neither the window nor a real second start.
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(silent_connection(dir / "run/hearthlode/instance.sock"));
  LauncherProcess second(HEARTHLODE_PROBE, env("show"));
  EXPECT_EQ(second.wait_exit(15s), 0) << dump(second);
  EXPECT_FALSE(second.wait_line("another launcher is running but did not answer", 0ms)) << dump(second);
  EXPECT_TRUE(eventually([&] { return x.has_focus(*window); }, 3s)) << "the first window did not take the focus";
  EXPECT_FALSE(first.wait_exit(0ms)) << "the first launcher ended";
  EXPECT_EQ(x.find_window("Hearthlode"), window) << "a second window appeared";
  for (int fd : silent) ::close(fd);
}

TEST_F(LauncherWindow, TheLaunchersPagesBootAndShowTheWindowThemselves) {
  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: sign-in view", 60s)) << dump(launcher);
  auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window);
  // The fallback waits a minute here: only the pages can have shown it.
  EXPECT_TRUE(eventually([&] { return x.on_screen(*window); }, 5s)) << "the pages did not show the window";
  std::this_thread::sleep_for(1500ms);  // let the entrance settle for the picture
  EXPECT_TRUE(x.screenshot(HEARTHLODE_SCREENSHOT_DIR "/pages.png"));
  for (const auto& line : launcher.lines()) {
    EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
    EXPECT_EQ(line.find("CSP blocked"), std::string::npos) << line;
  }
  EXPECT_FALSE(tripwire.touched());
}

// The sign-in card draws the window controls 22 px from its window's top and
// right edges: minimise, then close, each 34 x 30 with a 4 px gap.
TEST_F(LauncherWindow, ThePagesWindowControlsMinimiseMoveAndClose) {
  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  const auto window = sign_in_on_screen(launcher);
  ASSERT_TRUE(window);
  const auto before = *x.viewable_rect(*window);
  const int close_x = before.x + before.width - 22 - 17, minimise_x = close_x - 38, controls_y = before.y + 22 + 15;

  x.watch_root();
  x.click(minimise_x, controls_y);
  EXPECT_TRUE(eventually([&] { return x.iconify_requested(*window); }, 5s)) << "minimise asked nothing of the window";

  // The scene and pitch on the left are a drag region. The window follows the
  // pointer from when the press has reached it, so it moves most of the way.
  x.drag(before.x + 300, before.y + 200, before.x + 420, before.y + 260);
  EXPECT_TRUE(eventually([&] {
    auto now = x.viewable_rect(*window);
    return now && now->x > before.x + 60 && now->x <= before.x + 120 && now->y > before.y + 30 &&
           now->y <= before.y + 60;
  }, 5s)) << "dragging the sign-in scene did not move the window from " << before.x << "," << before.y << " (now "
          << (x.viewable_rect(*window) ? x.viewable_rect(*window)->x : -1) << ","
          << (x.viewable_rect(*window) ? x.viewable_rect(*window)->y : -1) << ")\n" << dump(launcher);
  const auto moved = *x.viewable_rect(*window);

  x.click(moved.x + moved.width - 22 - 17, moved.y + 22 + 15);
  EXPECT_EQ(launcher.wait_exit(15s), 0) << "the close button did not end the launcher\n" << dump(launcher);
}

// A player signs in offline by pointer and keyboard and lands on the Servers
// page. With the backend unreachable the sign-in card offers the built-in
// catalog's methods: account and offline, so its tabs are drawn.
TEST_F(LauncherWindow, APlayerSignsInOfflineAndReachesTheServersPage) {
  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  const auto window = sign_in_on_screen(launcher);
  ASSERT_TRUE(window);
  const auto at = *x.viewable_rect(*window);

  EXPECT_TRUE(sign_in_offline(*window, at)) << "signing in offline kept no session\n" << dump(launcher);
  EXPECT_TRUE(eventually([&] { return servers_marked(at); }, 15s))
      << "no Servers entry marked; pixel " << std::hex << x.pixel(at.x + 1, at.y + 104);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(x.screenshot(HEARTHLODE_SCREENSHOT_DIR "/servers-window.png"));
  for (const auto& line : launcher.lines()) {
    EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
    EXPECT_EQ(line.find("CSP blocked"), std::string::npos) << line;
  }
  EXPECT_FALSE(tripwire.touched());
}

// Keys typed quickly and the form submitted at once, by a click on its
// button or by Enter, in the window as players run it (animations on, no
// GPU): every key reaches its field before the form acts. A busy page lets
// the click overtake keys still on their way and signs in as "Playe".
struct QuickForm {
  const char* name;
  bool password;  // the account form against a backend; else the offline name
  bool by_enter;  // Enter in the last field; else a click on the form's button
  std::chrono::milliseconds gap;  // between keys
};

void PrintTo(const QuickForm& form, std::ostream* out) { *out << form.name; }

class TypedAndSubmittedAtOnce : public LauncherWindow, public ::testing::WithParamInterface<QuickForm> {};

// With the three sign-in methods on offer: the account form's user name
// field and its "Sign in" button, from the window's top.
constexpr int kUserFieldY = 278, kSignInButtonY = 437;
constexpr const char* kQuickName = "Player_One_23";
constexpr const char* kQuickPassword = "Secret_Pass_42";

TEST_P(TypedAndSubmittedAtOnce, EveryKeyReachesTheForm) {
  const QuickForm& form = GetParam();
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher",
                Reply::json(200, {{"name", "Fake backend"},
                                  {"auth", {{"offline", true}, {"password", true}, {"microsoft", true}}},
                                  {"profiles", nlohmann::json::array()}}));
  backend.route("POST", "/api/auth/login",
                Reply::json(200, {{"username", kQuickName},
                                  {"uuid", "0f5a2d6e-1111-2222-3333-444455556666"},
                                  {"token", "server-token-1"}}));
  if (form.password) {
    std::ofstream(dir / "home/.local/share/Hearthlode/.launcher/settings.json")
        << nlohmann::json{{"serverUrl", backend.url()}}.dump();
  }
  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  const auto window = sign_in_on_screen(launcher);
  ASSERT_TRUE(window);
  const auto at = *x.viewable_rect(*window);
  x.focus_window(*window);
  // The pointer waits on the form's button while the keys go in.
  if (form.password) {
    // The backend's catalog offers the account form first: user name,
    // password and "Sign in" down the card.
    x.click(at.x + 893, at.y + kUserFieldY);
    x.move_pointer(at.x + 893, at.y + kSignInButtonY);
    x.type_quickly(kQuickName, form.gap);
    x.type_quickly("\t", form.gap);
    x.type_quickly(kQuickPassword, form.gap);
  } else {
    x.click(at.x + 865, at.y + 234);
    std::this_thread::sleep_for(1s);
    x.click(at.x + 893, at.y + 330);
    x.move_pointer(at.x + 893, at.y + 399);
    x.type_quickly(kQuickName, form.gap);
  }
  if (form.by_enter)
    x.type_quickly("\n", 0ms);
  else
    x.click_here();

  const auto session_path = dir / "home/.local/share/Hearthlode/.launcher/session.json";
  const bool acted = eventually(
      [&] {
        return form.password ? backend.hits("POST", "/api/auth/login") > 0 : std::filesystem::exists(session_path);
      },
      15s);
  // What the form showed when it acted, or when it failed to.
  EXPECT_TRUE(x.screenshot(std::string(HEARTHLODE_SCREENSHOT_DIR "/typed-") + form.name + ".png"));
  if (form.password) {
    ASSERT_TRUE(acted) << "the form sent nothing to the backend\n" << dump(launcher);
    std::this_thread::sleep_for(1s);  // a second request would come now
    std::vector<nlohmann::json> sent;
    for (const auto& request : backend.requests())
      if (request.path() == "/api/auth/login") sent.push_back(nlohmann::json::parse(request.body, nullptr, false));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("username", ""), kQuickName);
    EXPECT_EQ(sent[0].value("password", ""), kQuickPassword);
  } else {
    ASSERT_TRUE(acted) << "no player signed in\n" << dump(launcher);
    std::this_thread::sleep_for(200ms);  // written whole by a rename, but be sure
    std::ifstream file(session_path);
    const auto session = nlohmann::json::parse(file, nullptr, false);
    EXPECT_EQ(session.value("username", ""), kQuickName) << session.dump();
  }
  for (const auto& line : launcher.lines()) EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedAndSubmittedAtOnce,
    ::testing::Values(QuickForm{"OfflineNameByClick", false, false, 10ms},
                      QuickForm{"OfflineNameByEnter", false, true, 50ms},
                      QuickForm{"PasswordByClick", true, false, 30ms},
                      QuickForm{"PasswordByEnter", true, true, 10ms}),
    [](const auto& info) { return std::string(info.param.name); });

// A page behind the keyboard (each key press keeps it busy a while) is
// clicked the moment the last key is typed: the click still reaches it after
// every key typed before it. A second click, with nothing typed since, goes
// through as well, and no click is held until the launcher gives up on it.
TEST_F(LauncherWindow, KeysTypedBeforeAClickReachABusyPageBeforeTheClick) {
  const std::string text = "Typed_Ahead_Of_The_Click_7";
  auto e = env("typing");
  e["PROBE_VALUE"] = text;
  LauncherProcess launcher(HEARTHLODE_PROBE, e);
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: typing view", 60s)) << dump(launcher);
  const auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window && eventually([&] { return x.on_screen(*window); }, 5s));
  const auto at = *x.viewable_rect(*window);
  x.focus_window(*window);
  // The page's field and, under it, its button.
  x.click(at.x + 190, at.y + 220);
  ASSERT_TRUE(launcher.wait_line("[ui:info] typing field focused", 30s)) << dump(launcher);
  x.move_pointer(at.x + 140, at.y + 280);
  x.type_quickly(text, 5ms);
  x.click_here();
  const auto first = launcher.wait_line("typed-before-click-1", 60s);
  ASSERT_TRUE(first) << "the click never reached the page\n" << dump(launcher);
  EXPECT_TRUE(first->starts_with("[probe] ok")) << *first;

  x.click_here();
  const auto second = launcher.wait_line("typed-before-click-2", 30s);
  ASSERT_TRUE(second) << dump(launcher);
  EXPECT_TRUE(second->starts_with("[probe] ok")) << *second;
  EXPECT_FALSE(launcher.wait_line("did not take the keys", 0ms)) << dump(launcher);
}

// What the window shows, in numbers: a page that paints nothing leaves
// GTK's background, one flat colour.
struct Look {
  size_t colours = 0;
  double luminance = 0;  // mean, 0 to 255
  std::vector<unsigned long> pixels;
  bool drawn() const { return colours >= 30; }
};

Look look_at(XvfbSession& x, const ScreenRect& at) {
  Look look;
  look.pixels = x.pixels(at);
  std::unordered_set<unsigned long> colours;
  double sum = 0;
  for (unsigned long p : look.pixels) {
    colours.insert(p);
    sum += 0.2126 * static_cast<double>(p >> 16 & 0xff) + 0.7152 * static_cast<double>(p >> 8 & 0xff) +
           0.0722 * static_cast<double>(p & 0xff);
  }
  look.colours = colours.size();
  look.luminance = look.pixels.empty() ? 0 : sum / static_cast<double>(look.pixels.size());
  return look;
}

// The share of pixels that differ between two looks of the same rectangle.
double changed(const Look& a, const Look& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
  return static_cast<double>(differ) / static_cast<double>(a.pixels.size());
}

// The longest row of light pixels (text on the dark field) in a rectangle.
int longest_light_run(XvfbSession& x, const ScreenRect& r) {
  const auto pixels = x.pixels(r);
  int longest = 0;
  for (int y = 0; y < r.height && !pixels.empty(); ++y) {
    int run = 0;
    for (int col = 0; col < r.width; ++col) {
      const unsigned long p = pixels[static_cast<size_t>(y) * r.width + col];
      const unsigned sum = (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff);
      run = sum > 3 * 0x80 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// A player in the window as players run it (no GPU, animations on, no WebKit
// variables): signs in with an underscore in the name, then, started again,
// visits every page and the modpack editor and switches the
// theme there and back from the account menu. Each step must leave the window
// drawn; the pictures are for people to look at.
TEST_F(LauncherWindow, APlayerWalksThePagesAndSwitchesTheThemeThereAndBack) {
  const auto shot = [&](const std::string& name) {
    EXPECT_TRUE(x.screenshot(std::string(HEARTHLODE_SCREENSHOT_DIR "/walk-") + name + ".png"));
  };
  {
    LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
    const auto window = sign_in_on_screen(launcher);
    ASSERT_TRUE(window);
    const auto at = *x.viewable_rect(*window);
    // The offline name field holds "___" first: only underscores, so what is
    // drawn there is the underscores (the caret is upright).
    const ScreenRect name_field{at.x + 772, at.y + 310, 278, 40};
    int underscores = -1;
    ASSERT_TRUE(sign_in_offline(*window, at, "___", [&] {
      if (underscores < 0) {
        eventually([&] { return (underscores = longest_light_run(x, name_field)) >= 15; }, 5s);
        shot("underscores");
      }
      for (int i = 0; i < 3; ++i) x.press_key("BackSpace");
      x.type_text("Player_One");
      std::this_thread::sleep_for(1s);
      shot("name");
    })) << dump(launcher);
    EXPECT_GE(underscores, 15) << "three underscores in the name field are not drawn as a line";
    std::ifstream session_file(dir / "home/.local/share/Hearthlode/.launcher/session.json");
    const std::string session((std::istreambuf_iterator<char>(session_file)), {});
    EXPECT_NE(session.find("\"Player_One\""), std::string::npos) << session;
    ASSERT_TRUE(eventually([&] { return servers_marked(at); }, 15s)) << dump(launcher);
  }

  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: app view", 60s)) << dump(launcher);
  const auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window && eventually([&] { return x.on_screen(*window); }, 5s));
  const auto at = *x.viewable_rect(*window);
  ASSERT_TRUE(eventually([&] { return servers_marked(at); }, 15s)) << dump(launcher);
  std::this_thread::sleep_for(2s);
  shot("servers");

  // Every page from its sidebar entry (the accent bar at the window's edge
  // marks the one shown), then the modpack editor from the Library.
  const auto marked = [&](int y) {
    const unsigned long p = x.pixel(at.x + 1, at.y + y);
    return (p >> 16 & 0xff) > 0xd8 && (p & 0xff) < 0x70;
  };
  const struct {
    const char* name;
    int y;
  } pages[] = {{"library", 154}, {"news", 204}, {"settings", 549}, {"servers-again", 104}, {"library-again", 154}};
  for (const auto& page : pages) {
    EXPECT_TRUE(eventually([&] {
      if (marked(page.y)) return true;
      x.click(at.x + 96, at.y + page.y);
      return eventually([&] { return marked(page.y); }, 4s);
    }, 20s)) << page.name << " is not marked";
    std::this_thread::sleep_for(1500ms);
    const Look now = look_at(x, at);
    EXPECT_TRUE(now.drawn()) << page.name << " shows " << now.colours << " colours";
    shot(page.name);
  }
  const Look library = look_at(x, at);
  x.click(at.x + 986, at.y + 156);
  EXPECT_TRUE(eventually([&] { return changed(library, look_at(x, at)) > 0.5; }, 15s)) << "no modpack editor";
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(look_at(x, at).drawn());
  shot("pack-editor");
  x.focus_window(*window);
  x.press_key("Escape");
  EXPECT_TRUE(eventually([&] { return changed(library, look_at(x, at)) < 0.1; }, 15s)) << "the editor stayed open";

  // The account menu's theme item: the window stays drawn throughout, and the
  // new theme is on screen within a few seconds.
  for (const bool light : {true, false}) {
    const char* theme = light ? "light" : "dark";
    const auto shown = [&] {
      const Look now = look_at(x, at);
      return now.drawn() && (light ? now.luminance > 150 : now.luminance < 90);
    };
    x.click(at.x + 932, at.y + 38);
    std::this_thread::sleep_for(1500ms);
    x.click(at.x + 883, at.y + 199);
    for (const auto wait : {300ms, 700ms, 1000ms, 2000ms}) {
      std::this_thread::sleep_for(wait);
      const Look now = look_at(x, at);
      EXPECT_TRUE(now.drawn()) << "switching to " << theme << " left " << now.colours << " colours on screen";
    }
    EXPECT_TRUE(eventually(shown, 10s)) << "the " << theme << " theme is not on screen; mean luminance "
                                        << look_at(x, at).luminance;
    shot(std::string("theme-") + theme);
  }
  for (const auto& line : launcher.lines()) EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
  EXPECT_FALSE(tripwire.touched());
}

// The page process ends under a signed-in player (here killed, as the system
// does when memory runs out): the launcher says why on its error output and
// loads the pages again, which find the player still signed in and open the
// main screen at once.
TEST_F(LauncherWindow, KilledPagesComeBackSignedIn) {
  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env("pages"));
  const auto window = sign_in_on_screen(launcher);
  ASSERT_TRUE(window);
  const auto at = *x.viewable_rect(*window);
  ASSERT_TRUE(sign_in_offline(*window, at)) << dump(launcher);
  ASSERT_TRUE(eventually([&] { return servers_marked(at); }, 15s)) << dump(launcher);
  // Signed out of the files' view: only the running launcher knows the player.
  std::filesystem::remove(dir / "home/.local/share/Hearthlode/.launcher/session.json");

  const auto pages = descendant_named(launcher.pid(), "WebKitWebProces");
  ASSERT_TRUE(pages) << "no page process under the launcher";
  ASSERT_EQ(::kill(*pages, SIGKILL), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(launcher.wait_line("loading the pages again", 10s))
      << dump(launcher);
  EXPECT_TRUE(launcher.wait_line("[ui:info] ready: app view", 30s)) << dump(launcher);
  const auto back = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(eventually([&] { return servers_marked(at); }, 10s))
      << "the pages came back without the Servers page; pixel " << std::hex << x.pixel(at.x + 1, at.y + 104);
  EXPECT_NE(descendant_named(launcher.pid(), "WebKitWebProces"), pages);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(x.screenshot(HEARTHLODE_SCREENSHOT_DIR "/pages-back.png"));
  std::fprintf(stderr, "pages back on the main screen %lld ms after the kill\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));
  EXPECT_FALSE(launcher.wait_exit(0ms)) << "the launcher ended";
}

TEST_F(LauncherWindow, ASecondStartShowsAWindowThePagesNeverShowed) {
  LauncherProcess first(HEARTHLODE_PROBE, env("hidden"));
  ASSERT_TRUE(first.wait_line("[probe] ok checks-done", 30s)) << dump(first);
  auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(x.on_screen(*window));

  LauncherProcess second(HEARTHLODE_PROBE, env("hidden"));
  EXPECT_EQ(second.wait_exit(15s), 0) << dump(second);
  EXPECT_TRUE(eventually([&] { return x.on_screen(*window) && x.has_focus(*window); }, 3s));
}

TEST_F(LauncherWindow, TheFallbackShowsTheWindowWhenThePagesDoNot) {
  auto e = env("hidden");
  e["PROBE_FALLBACK_MS"] = "1500";
  const auto started = std::chrono::steady_clock::now();
  LauncherProcess launcher(HEARTHLODE_PROBE, e);
  ASSERT_TRUE(launcher.wait_line("[probe] ok checks-done", 30s)) << dump(launcher);
  auto window = x.find_window("Hearthlode");
  ASSERT_TRUE(window);
  x.focus_root();
  if (std::chrono::steady_clock::now() - started < 1200ms) {
    EXPECT_FALSE(x.on_screen(*window));
  }
  EXPECT_TRUE(eventually([&] { return x.on_screen(*window); }, 5s)) << "the fallback did not show the window";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(x.has_focus(*window)) << "the fallback took the focus";
}

TEST_F(LauncherWindow, OldProfilesMoveIntoTheLauncherRootWithADataProfileInUse) {
  auto e = env("hidden");
  e["LAUNCHER_PROFILE"] = "dev1";
  // Whatever goes wrong, no request leaves the machine.
  e["ALL_PROXY"] = "http://127.0.0.1:9";
  const auto app_data = dir / "home/.local/share/Hearthlode";
  std::filesystem::create_directories(app_data / "profiles/dev1");
  std::ofstream(app_data / "profiles/dev1/settings.json") << R"({"serverUrl": "http://127.0.0.1:9"})";
  LauncherProcess launcher(HEARTHLODE_PROBE, e);
  ASSERT_TRUE(launcher.wait_line("[probe] ok checks-done", 30s)) << dump(launcher);
  EXPECT_TRUE(std::filesystem::exists(app_data / ".launcher/profiles/dev1/settings.json"));
  EXPECT_TRUE(std::filesystem::exists(app_data / ".launcher/profiles/dev1/webview"));
  EXPECT_FALSE(std::filesystem::exists(app_data / "profiles")) << "the old profiles folder stayed behind";
}

TEST_F(LauncherWindow, ThePagesStorageSurvivesARestart) {
  const std::string value = "kept-" + std::to_string(::getpid());
  auto store = env("store");
  store["PROBE_VALUE"] = value;
  {
    LauncherProcess launcher(HEARTHLODE_PROBE, store);
    EXPECT_EQ(launcher.wait_exit(30s), 0) << "closing the window ends the program\n" << dump(launcher);
    EXPECT_TRUE(launcher.wait_line("[probe] ok stored", 0ms)) << dump(launcher);
  }
  auto recall = env("recall");
  recall["PROBE_VALUE"] = value;
  LauncherProcess launcher(HEARTHLODE_PROBE, recall);
  EXPECT_TRUE(launcher.wait_line("[probe] ok recalled", 30s)) << dump(launcher);
}

}  // namespace
}  // namespace launcher::test
