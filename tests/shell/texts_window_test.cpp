// The launcher's pages in its own window and engine (no GPU, animations on)
// with a backend whose catalog holds what real and hostile catalogs hold:
// names of twenty thousand letters, names in Japanese and Arabic, a
// direction override, a count of 1e300, a first news item of 2,000 words.
// At the smallest and the largest window, every page and popover keeps each
// text in its box and each control in reach (measured in the page, by
// tests/ui/fit.js), the News page idles, and the account menu and a dialog
// are walked by keyboard alone, Shift+Tab as this engine sends it included.
// Writes texts-*.png for people to look at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher_process.h"
#include "server/embedded_catalog.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "xvfb_session.h"

namespace launcher::test {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

std::string read_text(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Scripts run in the launcher's pages through the pipe hearthlode_pages
// reads (PROBE_SCRIPTS), each answering a JSON value.
class PageScripts {
 public:
  explicit PageScripts(const std::filesystem::path& pipe) : path_(pipe) {
    ::mkfifo(pipe.c_str(), 0600);
    fd_ = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~PageScripts() { ::close(fd_); }
  const std::filesystem::path& path() const { return path_; }

  // The body of an async function; nullopt when it failed or never answered.
  std::optional<json> run(LauncherProcess& launcher, const std::string& body, std::chrono::milliseconds wait = 30s) {
    const std::string line = json(body).dump() + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    const std::string mark = "[eval " + std::to_string(++count_) + "] ";
    const auto answer = launcher.wait_line(mark, wait);
    if (!answer) return std::nullopt;
    const std::string text = answer->substr(answer->find(mark) + mark.size());
    if (text.starts_with("!")) {
      ADD_FAILURE() << "the script failed: " << text << "\n" << body.substr(0, 200);
      return std::nullopt;
    }
    return json::parse(text, nullptr, false);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  unsigned count_ = 0;
};

std::string words(int count) {
  static const char* const kWords[] = {"the", "quick", "mountain", "river", "carried", "stone", "and", "timber",
                                       "past", "villages", "where", "builders", "gathered", "every", "evening"};
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(i ? " " : "") + kWords[i % std::size(kWords)];
  return out;
}

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The built-in catalog's four servers and six news items, their texts as a
// hostile backend sends them: the launcher cuts what it must where it reads
// them, and the pages must hold the rest.
json hostile_catalog() {
  auto catalog = json::parse(server::embedded_catalog_text());
  const std::string long_word = repeated("Abcdefghij", 2000);
  const std::string names[] = {long_word, "\u3072\u3060\u307e\u308a\u5efa\u7bc9\u30af\u30e9\u30d5\u30c8\u30b5\u30fc\u30d0\u30fc",
                               "\u062e\u0627\u062f\u0645 \u0627\u0644\u0628\u0646\u0627\u0621 \u0627\u0644\u0639\u0631\u0628\u064a",
                               "\u202egnp.exe"};
  catalog["name"] = long_word;
  catalog["links"] = {{{"label", long_word}, {"url", "https://example.org/a"}, {"icon", "rules"}},
                      {{"label", names[2]}, {"url", "https://example.org/b"}, {"icon", "discord"}}};
  int i = 0;
  for (auto& profile : catalog["profiles"]) {
    profile["name"] = names[i % 4];
    profile["tags"] = {long_word.substr(0, 40), names[1], names[3], "pvp", "economy", "quests", "mini-games"};
    for (const char* count : {"playersOnline", "maxPlayers", "downloadMb", "mods", "pingMs"}) profile[count] = 1e300;
    if (i == 0) profile["gameVersion"] = "1.21.4-pre-release-candidate-experimental";
    ++i;
  }
  i = 0;
  for (auto& item : catalog["news"]) {
    item["tag"] = i % 2 ? names[3] : long_word;
    item["date"] = i % 2 ? names[1] : repeated("Thursday ", 3000);
    item["title"] = i == 0 ? repeated("Worldbuilding", 116) : names[i % 4];
    item["body"] = words(i == 0 ? 2000 : 120);
    ++i;
  }
  return catalog;
}

constexpr double kNewsIdleBound = 0.35;  // cores; a page that keeps repainting costs 0.8 or more

double cores_over(pid_t root, std::chrono::seconds span) {
  const auto total = [&] {
    std::chrono::nanoseconds sum{0};
    for (const auto& p : process_tree(root)) sum += p.cpu;
    return sum;
  };
  const auto before = total();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return std::chrono::duration<double>(total() - before).count() / elapsed;
}

TEST(LauncherWindowTexts, LongForeignAndBidiTextsFitEveryPageAtTheSmallestAndLargestSize) {
  XvfbSession x(1920, 1080);
  ASSERT_TRUE(x.ready()) << "Xvfb did not start";
  TempDir dir;
  FakeHttpServer backend;
  backend.route("GET", "/api/launcher", Reply::json(200, hostile_catalog()));
  auto env = player_environment(dir.path(), x.name());
  env["PROBE_FALLBACK_MS"] = "60000";
  std::ofstream(dir / "home/.local/share/Hearthlode/.launcher/settings.json")
      << json{{"serverUrl", backend.url()}}.dump();
  PageScripts scripts(dir / "scripts");
  env["PROBE_SCRIPTS"] = scripts.path().string();
  const std::string fit = "return (\n" + read_text(HEARTHLODE_FIT_SCRIPT) + "\n);";

  LauncherProcess launcher(HEARTHLODE_PAGES_PROGRAM, env);
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: sign-in view", 60s));
  std::optional<Window> window;
  for (int i = 0; i < 100 && !(window && x.on_screen(*window)); ++i) {
    std::this_thread::sleep_for(50ms);
    window = x.find_window("Hearthlode");
  }
  ASSERT_TRUE(window && x.on_screen(*window)) << "no window";
  const auto shown = [&](const std::string& selector) {
    return scripts.run(launcher, "for (let i = 0; i < 150; i++) { if (document.querySelector(" + json(selector).dump() +
                                     ")) return true; await new Promise((r) => setTimeout(r, 100)); } return false;") ==
           json(true);
  };
  json faults = json::object();
  const auto check = [&](const std::string& place) {
    const auto found = scripts.run(launcher, fit);
    if (!found || !found->is_array()) faults[place] = "not measured";
    else if (!found->empty()) faults[place] = *found;
    EXPECT_TRUE(x.screenshot(std::string(HEARTHLODE_SCREENSHOT_DIR "/texts-") + place + ".png"));
  };
  const struct {
    const char* name;
    int width, height;
  } sizes[] = {{"1120", 1120, 720}, {"1680", 1680, 1080}};
  const auto resize = [&](int width, int height) {
    x.place_window(*window, {0, 0, width, height});
    std::optional<ScreenRect> at;
    for (int i = 0; i < 100 && !(at && at->width == width && at->height == height); ++i) {
      std::this_thread::sleep_for(50ms);
      at = x.viewable_rect(*window);
    }
    ASSERT_TRUE(at && at->width == width) << "not resized";
    x.move_pointer(2, 2);
    x.focus_window(*window);
    std::this_thread::sleep_for(1500ms);  // the new zoom's layout, the entrances
  };
  ASSERT_TRUE(shown(".login-card"));
  for (const auto& size : sizes) {
    resize(size.width, size.height);
    check(std::string("sign-in-") + size.name);
  }

  // Signed in offline through the pages' own bridge, then the pages start
  // again on the main screen as they do for a remembered player.
  ASSERT_EQ(scripts.run(launcher, "await window.__HEARTHLODE__.core.invoke('login_offline', "
                                  "{ username: 'Idle_Player', remember: true }); location.reload(); return true;"),
            json(true));
  ASSERT_TRUE(launcher.wait_line("[ui:info] ready: app view", 60s));
  const struct {
    const char* name;
    const char* key;
    const char* selector;
  } pages[] = {{"servers", "1", ".home-page .carousel"},
               {"news", "3", ".page-host > .news-page:not(.page-leave) .news-card"},
               {"library", "2", ".page-host > .library-page:not(.page-leave)"},
               {"settings", "4", ".page-host > .settings-page:not(.page-leave)"}};
  for (const auto& size : sizes) {
    resize(size.width, size.height);
    for (const auto& page : pages) {
      x.press_key(page.key, true);
      ASSERT_TRUE(shown(page.selector)) << page.name;
      std::this_thread::sleep_for(1500ms);
      // Its artwork is painted, as a finished page is.
      EXPECT_EQ(scripts.run(launcher, "for (let i = 0; i < 100; i++) { if (![...document.querySelectorAll("
                                      "'.page-host canvas.art')].some((c) => !c.classList.contains('painted'))) return true; "
                                      "await new Promise((r) => setTimeout(r, 100)); } return false;"),
                json(true))
          << page.name << " at " << size.name << " has artwork never painted";
      if (std::string(page.name) == "news") {
        const double cores = cores_over(launcher.pid(), 5s);
        EXPECT_LE(cores, kNewsIdleBound) << "the idle News page at " << size.name << " costs " << cores << " cores";
        std::fprintf(stderr, "idle News page with a 2,000-word article at %s: %.3f cores\n", size.name, cores);
      }
      check(std::string(page.name) + "-" + size.name);
    }
    for (const auto& [button, name] : {std::pair{"[data-bell]", "bell"}, std::pair{"[data-account]", "account-menu"}}) {
      scripts.run(launcher, std::string("document.querySelector('") + button + "').click(); return true;");
      ASSERT_TRUE(shown(".popover:not(.out)")) << name;
      std::this_thread::sleep_for(800ms);
      check(std::string(name) + "-" + size.name);
      x.press_key("Escape");
      std::this_thread::sleep_for(500ms);
    }
  }
  EXPECT_EQ(faults, json::object()) << faults.dump(2);

  // The account menu by keyboard alone: reached with Tab from the search
  // field, opened with Enter; Tab and the arrows stay in it, Escape closes
  // it and gives the keyboard back to its button.
  const auto focused = [&] {
    return scripts.run(launcher, "const n = document.activeElement; return n ? (n.closest('.popover') ? 'menu:' : '') + "
                                 "(n.dataset.item || n.getAttribute('aria-label') || n.tagName) : 'none';")
        .value_or(json("?"));
  };
  x.press_key("k", true);
  std::this_thread::sleep_for(300ms);
  json at = focused();
  for (int i = 0; i < 8 && at != json("Account menu"); ++i) {
    x.press_key("Tab");
    std::this_thread::sleep_for(200ms);
    at = focused();
  }
  ASSERT_EQ(at, json("Account menu"));
  x.press_key("Return");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(focused(), json("menu:settings")) << "the open menu takes the keyboard";
  x.press_key("Tab");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(focused(), json("menu:theme"));
  x.press_key("Down");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(focused(), json("menu:uuid"));
  x.press_key("Tab");
  x.press_key("Tab");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(focused(), json("menu:settings")) << "Tab goes round the menu, never out of it";
  x.press_key("Escape");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(focused(), json("Account menu")) << "Escape gives the keyboard back to the menu's button";

  // Shift+Tab as this engine delivers it (no key name, the code "Tab"): the
  // menu keeps the keyboard going backwards, and so does a dialog.
  x.press_key("Return");
  std::this_thread::sleep_for(600ms);
  ASSERT_EQ(focused(), json("menu:settings"));
  x.press_shifted("Tab");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(focused(), json("menu:signout")) << "Shift+Tab goes round the menu backwards";
  x.press_key("Escape");
  std::this_thread::sleep_for(500ms);
  scripts.run(launcher, "document.querySelector('[data-help]').click(); return true;");
  ASSERT_TRUE(shown(".help-dialog"));
  std::this_thread::sleep_for(600ms);
  scripts.run(launcher, "document.querySelector('.help-dialog [data-close]').focus(); return true;");
  x.press_shifted("Tab");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(scripts.run(launcher, "const stops = [...document.querySelectorAll('.help-dialog button')]"
                                  ".filter((b) => b.getClientRects().length); "
                                  "return document.activeElement === stops.at(-1) && document.activeElement.matches(':focus-visible');"),
            json(true))
      << "Shift+Tab from the dialog's first control goes to its last, with its ring; it is on " << focused();
  x.press_key("Escape");
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(launcher.wait_exit(0ms)) << "the launcher ended";
  for (const auto& line : launcher.lines()) EXPECT_FALSE(line.starts_with("[ui:error]")) << line;
}

}  // namespace
}  // namespace launcher::test
