#include "desktop/open_in_explorer.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "runtime/runtime.h"
#include "support/block_on.h"
#include "support/path_first.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::desktop {
namespace {

// Writes the opener script and names it as the desktop opener of the app.
std::shared_ptr<Endpoints> use_opener(const App& app, const std::filesystem::path& opener, const std::string& body) {
  std::ofstream(opener) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  auto addresses = std::make_shared<Endpoints>();
  addresses->desktopOpener = opener.string();
  app.manage(addresses);
  return addresses;
}

TEST(OpenInExplorer, HandsTheTargetToTheDesktopOpenerAsItsOneArgument) {
  test::TempDir dir;
  auto seen = dir / "seen";
  runtime::Runtime runtime(2);
  App app(runtime, std::make_shared<RecordingEventSink>());
  auto addresses = use_opener(app, dir / "opener",
                              "printf '%s|' \"$#\" \"$@\" > '" + seen.string() + ".tmp'\nmv '" + seen.string() +
                                  ".tmp' '" + seen.string() + "'\n");

  const std::string target = "https://x.example/a b;$(touch " + (dir / "pwned").string() + ")";
  ASSERT_TRUE(test::block_on(runtime, open_in_explorer(app, target)));
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1|" + target + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  addresses->desktopOpener = (dir / "missing-opener").string();
  auto refused = test::block_on(runtime, open_in_explorer(app, "https://x.example/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't open https://x.example/: No such file or directory");
}

// The desktop's own xdg-open, found on PATH, answers with its exit status
// (4: "the action failed", as when no method is available for the target).
// One that is still running when the wait ends has opened the target.
TEST(OpenInExplorer, TheOpenersExitStatusIsTheAnswer) {
  test::TempDir dir;
  test::PathFirst path(dir.path());
  runtime::Runtime runtime(2);
  App app(runtime, std::make_shared<RecordingEventSink>());
  // The quick rows' wait is long, so that an answer well within it can only
  // come from the handler's end.
  const auto wait = std::chrono::seconds(6);
  const auto ended_within = std::chrono::seconds(3);
  struct Case {
    const char* name;
    const char* script;
    runtime::Duration wait;
    std::optional<std::string> error;
  } cases[] = {
      {"exits 0", "exit 0\n", wait, std::nullopt},
      {"exits 4", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n", wait,
       "Couldn't open /srv/game folder: xdg-open exited with code 4"},
      {"exits 1 at once after starting something", "sleep 5 >/dev/null 2>&1 &\nexit 1\n", wait,
       "Couldn't open /srv/game folder: xdg-open exited with code 1"},
      {"killed", "kill -9 $$\n", wait, "Couldn't open /srv/game folder: xdg-open was ended by signal 9"},
      {"still running when the wait ends", "sleep 2\nexit 4\n", std::chrono::milliseconds(200), std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\n" << c.script;
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    const auto asked = std::chrono::steady_clock::now();
    auto answer = test::block_on(runtime, open_in_explorer(app, "/srv/game folder", c.wait));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(answer ? std::nullopt : std::optional(answer.error()), c.error) << c.name;
    EXPECT_LT(took, c.wait == wait ? runtime::Duration(ended_within) : c.wait + ended_within) << c.name;
  }
}

// Desktop handlers may run for long (xdg-open waits for some browsers); they
// must not hold the blocking pool, whose threads the file jobs need.
TEST(OpenInExplorer, LongRunningOpenersHoldNoBlockingThreadAndAreReapedWhenTheyEnd) {
  test::TempDir dir;
  auto pids = dir / "pids";
  runtime::Runtime runtime(2);
  App app(runtime, std::make_shared<RecordingEventSink>());
  use_opener(app, dir / "opener", "echo $$ >> '" + pids.string() + "'\nexec sleep 2\n");

  constexpr int kOpeners = 40;  // more than the blocking pool has threads
  std::atomic<int> opened = 0;
  for (int i = 0; i < kOpeners; ++i) {
    runtime::spawn(runtime.executor(), [&app, &opened, i]() -> runtime::Task<void> {
      auto answer = co_await open_in_explorer(app, "https://x.example/" + std::to_string(i), std::chrono::milliseconds(500));
      if (answer) ++opened;
    });
  }
  std::vector<pid_t> started;
  auto read_pids = [&] {
    started.clear();
    std::ifstream in(pids);
    for (pid_t pid; in >> pid;) started.push_back(pid);
    return started.size() == kOpeners;
  };
  ASSERT_TRUE(test::eventually(read_pids, std::chrono::seconds(5)));

  const auto asked = std::chrono::steady_clock::now();
  auto quick = [] { return 7; };
  EXPECT_EQ(test::block_on(runtime, runtime::run_blocking(std::move(quick))), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << "the blocking pool was held up";

  // Still running when the wait ends: opened.
  EXPECT_TRUE(test::eventually([&] { return opened == kOpeners; }, std::chrono::seconds(5)));
  // Every opener is gone for good once it ends: reaped, not left a zombie.
  auto all_gone = [&] {
    return std::ranges::all_of(started, [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
  };
  EXPECT_TRUE(test::eventually(all_gone, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace launcher::desktop
