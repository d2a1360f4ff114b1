// A launcher killed while it moves the game folder to another drive (a
// copy, then the old tree removed), then started again: the world is whole
// in the folder it names, the game plays, nothing of the old tree is left
// at or beside the old place, the folder moves again, and one copy of the
// game files is left.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

constexpr int kKilledMoveRegionFiles = 300;

std::string killed_move_region(int i) {
  std::string body(2 << 20, '\0');
  for (std::size_t at = 0; at < body.size(); ++at) body[at] = static_cast<char>('a' + (at * 7 + i) % 26);
  return body;
}

// The world's files as they were written: each present with its bytes.
void expect_world_whole_in(const fs::path& folder) {
  const fs::path world = folder / "instances/survival/saves/World";
  EXPECT_EQ(platform::read_file_bytes(world / "level.dat"), "level") << folder;
  int whole = 0;
  for (int i = 0; i < kKilledMoveRegionFiles; i += 37)
    whole += platform::read_file_bytes(world / "region" / ("r." + std::to_string(i) + ".mca")) == killed_move_region(i);
  EXPECT_EQ(whole, (kKilledMoveRegionFiles + 36) / 37) << folder;
}

bool killed_move_same_device(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// What lies beside the folder under a temporary name of the folder's own.
std::vector<std::string> temporaries_beside(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec))
    if (platform::is_temporary_name_of(entry.path().filename().string(), folder.filename().string()))
      found.push_back(entry.path().filename());
  return found;
}

struct KilledMoveCase {
  const char* name;
  // Whether the kill waits for the progress event that tells the whole
  // tree copied; else it comes at the first one.
  bool at_copy_end;
  // Whether it waits after that until the old tree is going: gone from its
  // place, or its world partly removed there.
  bool while_old_tree_goes = false;
};

// Named in the test's listing by its case, not by its bytes.
void PrintTo(const KilledMoveCase& c, std::ostream* out) { *out << c.name; }

// The old tree's removal has begun: the folder has left its place, or some
// of the world in it is gone already.
bool old_tree_going(const fs::path& old_folder) {
  const fs::path world = old_folder / "instances/survival/saves/World";
  return !fs::exists(old_folder) || !fs::exists(world / "level.dat") || !fs::exists(world / "region/r.0.mca");
}

class KilledMove : public HeadlessLaunch, public testing::WithParamInterface<KilledMoveCase> {};

TEST_P(KilledMove, TheWorldStaysWholeTheOldTreeGoesAndTheFolderMovesAgain) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || killed_move_same_device(shm, home_.root()))
    GTEST_SKIP() << "no other device to move the game folder to";
  // The world below is 600 MB, copied there and back.
  std::error_code ec;
  if (fs::space(shm, ec).available < (1ull << 30) || fs::space(home_.root(), ec).available < (2ull << 30))
    GTEST_SKIP() << "no room for the world on both devices";
  const std::size_t exited = play_vanilla_once("survival");
  const fs::path old_folder = game_folder();
  const fs::path world = instance("survival") / "saves/World";
  fs::create_directories(world / "region");
  std::ofstream(world / "level.dat") << "level";
  for (int i = 0; i < kKilledMoveRegionFiles; ++i)
    std::ofstream(world / "region" / ("r." + std::to_string(i) + ".mca"), std::ios::binary) << killed_move_region(i);

  const TempDir other_drive(shm);
  const fs::path target = other_drive / "games/mc";
  session_->send(++id_, "move_game_folder", {{"to", target.string()}});
  bool killed_midway = false;
  for (std::size_t from = exited;;) {
    auto next = session_->event_index("folder:moving", from, kLaunchWait);
    ASSERT_TRUE(next) << "no progress of the move";
    const json& p = session_->lines()[*next]["payload"];
    if (GetParam().at_copy_end ? p["done"] == p["total"] : true) {
      if (GetParam().while_old_tree_goes) {
        const auto until = std::chrono::steady_clock::now() + kLaunchWait;
        while (!old_tree_going(old_folder) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(old_tree_going(old_folder)) << "the old tree never went";
      }
      ::kill(session_->pid(), SIGKILL);
      killed_midway = p["done"] != p["total"];
      break;
    }
    from = *next + 1;
  }
  session_.reset();
  if (!GetParam().at_copy_end) {
    ASSERT_TRUE(killed_midway) << "the copy ended before the kill";
  }

  open();
  sign_in_offline();
  const fs::path current = call("game_folder")["value"].value("path", "");
  expect_world_whole_in(current);
  if (current != old_folder) {
    // What the kill left of the old tree, at the old place (a kill just
    // after the new place was recorded) or beside it, goes after the start.
    const auto deadline = std::chrono::steady_clock::now() + kLaunchWait;
    while ((fs::exists(old_folder) || !temporaries_beside(old_folder).empty()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(old_folder)) << "part of the old tree stays at " << old_folder;
  }
  EXPECT_EQ(temporaries_beside(old_folder), std::vector<std::string>{}) << "what the kill left beside " << old_folder;

  // The move is made again, to the same place.
  const json moved = call("move_game_folder", {{"to", target.string()}});
  EXPECT_EQ(moved["ok"], true) << moved.dump();
  EXPECT_EQ(call("game_folder")["value"].value("path", ""), target.string());
  expect_world_whole_in(target);
  EXPECT_FALSE(fs::exists(old_folder)) << "what the killed move left of the game files stays at " << old_folder;
  EXPECT_EQ(temporaries_beside(old_folder), std::vector<std::string>{}) << "what the kill left beside " << old_folder;
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"mc"}) << "the copy's mark stays beside the game folder";

  // And the game plays from there.
  fs::remove(target / "instances/survival/quit");
  const std::size_t from = session_->lines().size();
  call("launch_profile", {{"profileId", "survival"}});
  const std::size_t done = wait_for("launch:done", from);
  EXPECT_EQ(call("stop_game")["value"], true);
  wait_for("game:exited", done);

  // And back to the default place.
  const json back = call("move_game_folder");
  EXPECT_EQ(back["ok"], true) << back.dump();
  expect_world_whole_in(old_folder);
  EXPECT_EQ(session_->finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, KilledMove,
                         testing::Values(KilledMoveCase{"DuringTheCopy", false},
                                         KilledMoveCase{"AtTheCopysEnd", true},
                                         KilledMoveCase{"WhileTheOldTreeGoes", true, true}),
                         [](const testing::TestParamInfo<KilledMoveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace launcher::test
