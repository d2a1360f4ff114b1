// A drive that stops answering (a network mount whose server went away)
// keeps whatever touches a file on it waiting for good. Asking who holds
// the game folder must not touch the files other processes hold open, and
// a command that waits on the game folder's drive must not keep the
// launcher's other commands waiting.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "folder_use/game_folder_use.h"
#include "folders/game_folder_record.h"
#include "main/command_table.h"
#include "platform/child_process.h"
#include "platform/unique_fd.h"
#include "support/recording_event_sink.h"
#include "support/stuck_fuse.h"
#include "support/temp_home.h"

namespace launcher::folder_use {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any machine to answer a question that waits on nothing.
constexpr auto kAnswerDeadline = 60s;

// A process the launch's claim was handed to (a game's left-over helper)
// keeps a file on the stuck drive open, at a lower descriptor than the
// claim's, so it is looked at first: the process is still named.
TEST(StuckDrive, AHolderKeepingAFileOnAStuckDriveIsStillNamed) {
  test::TempDir dir;
  fs::create_directories(dir / "game");
  fs::create_directories(dir / "drive");
  test::StuckFuse drive(dir / "drive");
  if (!drive.mounted()) GTEST_SKIP() << "mounting a FUSE file system needs root and /dev/fuse";
  const GameFolderAt at = [&]() -> std::optional<fs::path> { return dir / "game"; };

  GameFolderUse crashed;
  ASSERT_TRUE(crashed.claim_for_launch(at));
  auto claim = crashed.launch_lock_copy();
  platform::UniqueFd on_drive(::open(drive.file().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(on_drive);
  auto child = platform::ChildProcess::start(
      platform::ProcessSpec{
          .program = "sleep", .args = {"60"}, .search_path = true, .handed_descriptors = {on_drive.get(), claim.get()}},
      platform::Stdio::null, platform::Stdio::null);
  ASSERT_TRUE(child) << child.error();
  claim = {};
  on_drive = {};
  crashed.release_busy();
  drive.stick();

  GameFolderUse use;
  std::promise<std::string> told;
  auto answer = told.get_future();
  std::thread asking([&] {
    auto refused = FolderChangeClaim::take(use, at, Activity::move);
    told.set_value(refused ? std::string("taken") : refused.error());
  });
  const bool answered = answer.wait_for(kAnswerDeadline) == std::future_status::ready;
  // A question left waiting on the drive fails now, and ends.
  drive.end();
  asking.join();
  child->kill();
  child->wait();
  ASSERT_TRUE(answered) << "naming the holder waited on the stuck drive";
  EXPECT_EQ(answer.get(),
            fmt::format("The game folder is still in use by sleep (process {}). Close it first.", child->pid()));
}

// The game folder itself on the stuck drive: picking another folder waits
// on it, but nothing else the page asks does.
TEST(StuckDrive, OtherCommandsAnswerWhileAGameFolderCommandWaitsOnTheDrive) {
  test::TempHome home;
  fs::create_directories(home.root() / "drive");
  fs::create_directories(home.root() / "other");
  test::StuckFuse drive(home.root() / "drive");
  if (!drive.mounted()) GTEST_SKIP() << "mounting a FUSE file system needs root and /dev/fuse";
  ASSERT_TRUE(folders::write_game_folder(drive.root()));
  drive.stick();

  // Before the runtime, which may still answer into them as it ends.
  std::promise<commands::Answer> used, version;
  runtime::Runtime runtime{2};
  App app{runtime, std::make_shared<RecordingEventSink>()};
  app.manage(std::make_shared<GameFolderUse>());
  auto used_answer = used.get_future();
  auto version_answer = version.get_future();
  // The shell's one thread hands every call to the command table in turn.
  std::thread dispatcher([&] {
    commands::answer_call(commands::Call{"use_game_folder", {{"path", (home.root() / "other").string()}}, app,
                                         commands::AnswerSlot([&](commands::Answer a) { used.set_value(std::move(a)); })});
    commands::answer_call(commands::Call{"app_version", nlohmann::json::object(), app,
                                         commands::AnswerSlot([&](commands::Answer a) { version.set_value(std::move(a)); })});
  });
  const bool version_told = version_answer.wait_for(kAnswerDeadline) == std::future_status::ready;
  drive.end();
  dispatcher.join();
  ASSERT_TRUE(version_told) << "app_version waited behind use_game_folder";
  EXPECT_TRUE(version_answer.get());
  // The drive gone, the command waiting on it answers too.
  ASSERT_EQ(used_answer.wait_for(kAnswerDeadline), std::future_status::ready);
}

}  // namespace
}  // namespace launcher::folder_use
