#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<SingleInstanceGuard> first_start(const fs::path& folder) {
  auto acquired = SingleInstanceGuard::acquire(folder, {});
  EXPECT_TRUE(acquired) << acquired.error();
  auto* guard = acquired ? std::get_if<std::unique_ptr<SingleInstanceGuard>>(&*acquired) : nullptr;
  EXPECT_TRUE(guard) << "the first start should hold the guard";
  return guard ? std::move(*guard) : nullptr;
}

bool readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

TEST(SingleInstance, HandOverLinesSurviveAnyArgumentText) {
  const SecondStart start{{"--x", "two words", "line\nbreak", "quote\" and \u00e9"}, "/home/p l"};
  const auto line = encode_second_start(start);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its only line break";
  EXPECT_EQ(decode_second_start(line), start);

  for (const char* bad : {"", "[]", R"({"args":["a"]})", R"({"args":"a","cwd":"/"})", R"({"args":[1],"cwd":"/"})"})
    EXPECT_FALSE(decode_second_start(bad)) << bad;
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  EXPECT_FALSE(guard->take_hand_over(10ms)) << "nobody is waiting yet";

  const SecondStart second{{"hearthlode", "--flag"}, "/some/where"};
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), second); });
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  EXPECT_EQ(guard->take_hand_over(), second);

  auto result = later.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*result));
}

TEST(SingleInstance, AReleasedGuardLetsTheRestartedProgramTakeOver) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  install_process_guard(std::shared_ptr<SingleInstanceGuard>(std::move(guard)));
  release_single_instance();
  release_single_instance();  // a second release does nothing

  auto next = first_start(dir.path());
  EXPECT_TRUE(next);
  install_process_guard(nullptr);
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsReplaced) {
  test::TempDir dir;
  {
    std::ofstream(dir / "instance.sock") << "stale";
  }
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), {{"a"}, "/"}); });
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  EXPECT_TRUE(guard->take_hand_over());
  EXPECT_TRUE(later.get());
}

TEST(SingleInstance, ASecondStartWaitsForAFirstThatIsNotListeningYet) {
  test::TempDir dir;
  // The first start holds the lock but opens its socket only a moment later.
  int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), {{"late"}, "/"}); });
  std::this_thread::sleep_for(150ms);

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int peer = ::accept(listener, nullptr, nullptr);
  char buffer[256] = {};
  ASSERT_GT(::recv(peer, buffer, sizeof buffer - 1, 0), 0);
  EXPECT_EQ(decode_second_start(buffer), (SecondStart{{"late"}, "/"}));
  ASSERT_EQ(::send(peer, "ok\n", 3, MSG_NOSIGNAL), 3);

  auto result = later.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*result));
  ::close(peer);
  ::close(listener);
  ::close(lock);
}

TEST(SingleInstance, AJunkConnectionIsDroppedAndTheGuardKeepsServing) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  int junk = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  ASSERT_EQ(::connect(junk, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(junk, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  EXPECT_FALSE(guard->take_hand_over(200ms));
  ::close(junk);

  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), {{"b"}, "/"}); });
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  EXPECT_EQ(guard->take_hand_over(), (SecondStart{{"b"}, "/"}));
  EXPECT_TRUE(later.get());
}

TEST(SingleInstance, TheFolderMustBePrivateToThisUser) {
  test::TempDir runtime_dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);

  auto made = single_instance_folder();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, runtime_dir / "hearthlode");
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(made->c_str(), 0755);
  EXPECT_FALSE(single_instance_folder()) << "a folder others can enter is refused";

  fs::remove(*made);
  fs::create_directory_symlink(runtime_dir / "elsewhere", *made);
  fs::create_directory(runtime_dir / "elsewhere");
  ::chmod((runtime_dir / "elsewhere").c_str(), 0700);
  EXPECT_FALSE(single_instance_folder()) << "a link planted in the folder's place is refused";

  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace launcher::platform
