/*
 * Runs the single-launcher guard over lock files and Unix sockets in temporary folders. The first
 * start holds instance.lock and listens on instance.sock; a second start on the same folder sends
 * its line there and waits for an answer. Because acquire blocks in that second role, most tests
 * run it on another thread while their own thread serves the guard through take_hand_over. The
 * last tests choose the guard's folder through environment variables, which the whole process
 * shares, so each puts the old values back.
 */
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// acquire gives either the guard or a HandedOver, and a first start must get the guard. Failures
// are only recorded here and null is returned, so callers assert on the pointer before they use
// it.
std::unique_ptr<SingleInstanceGuard> first_start(const fs::path& folder) {
  auto acquired = SingleInstanceGuard::acquire(folder, {});
  EXPECT_TRUE(acquired) << acquired.error();
  auto* guard = acquired ? std::get_if<std::unique_ptr<SingleInstanceGuard>>(&*acquired) : nullptr;
  EXPECT_TRUE(guard) << "the first start should hold the guard";
  return guard ? std::move(*guard) : nullptr;
}

// True when poll reports the descriptor, which includes a peer that hung up, so a true answer
// doesn't promise data. A timeout (0) and a failed poll (-1) both give false.
bool readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

// Serves the guard as the launcher's event loop does: accepts connections
// and reads each whenever it is readable, until one hands a line over (which
// is taken) or `wait` ends.
std::optional<std::string> take_hand_over(SingleInstanceGuard& guard, std::chrono::milliseconds wait = 3s) {
  // The poll below waits 10 ms at most, so the deadline is looked at again even when nothing
  // arrives.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<HandOverPeer> peers;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds{{guard.listen_fd(), POLLIN, 0}};
    for (const auto& peer : peers) fds.push_back({peer.fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 10);
    while (auto peer = guard.accept_peer()) peers.push_back(std::move(*peer));
    // A peer that is still waiting stays in the list for the next round; a refused one is erased,
    // and erase gives the iterator to go on with.
    for (auto it = peers.begin(); it != peers.end();) {
      auto progress = it->read_some();
      if (auto* line = std::get_if<HandOverPeer::Line>(&progress)) {
        // The answer goes out before the return, which destroys the peers while the second start
        // is still waiting to hear.
        it->answer_taken();
        return std::move(line->text);
      }
      it = std::holds_alternative<HandOverPeer::Refused>(progress) ? peers.erase(it) : it + 1;
    }
  }
  return std::nullopt;
}

// Returns a connected descriptor that the caller closes. The path has to fit sun_path with its
// ending NUL. A connect succeeds once the connection is queued at the listener, so it doesn't show
// that the guard has accepted anything.
int connect_to(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  return fd;
}

// False for an error, for a start that got the guard itself, and for a hand-over that nobody
// answered.
bool answered_hand_over(const Result<SingleInstanceGuard::Acquired>& result) {
  auto* handed = result ? std::get_if<HandedOver>(&*result) : nullptr;
  return handed && handed->answered;
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  EXPECT_FALSE(take_hand_over(*guard, 10ms)) << "nobody is waiting yet";

  const std::string second = "hearthlode --flag in /some/where\n";
  // acquire returns only after an answer or the end of its wait, so it needs its own thread while
  // this one serves the guard.
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), second); });
  EXPECT_EQ(take_hand_over(*guard), second);

  auto result = later.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(answered_hand_over(result));
}

TEST(SingleInstance, AReleasedGuardLetsTheRestartedProgramTakeOver) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  // The process-wide slot now owns the guard and the local pointer is empty, so only
  // release_single_instance can free the folder for the next start.
  install_process_guard(std::shared_ptr<SingleInstanceGuard>(std::move(guard)));
  release_single_instance();
  release_single_instance();  // a second release does nothing

  auto next = first_start(dir.path());
  EXPECT_TRUE(next);
  // Empties the process-wide slot so that no later test finds this guard in it.
  install_process_guard(nullptr);
}

// Only this user can enter the folder, but a link at the lock's name (left
// by a tool or by hand) is still no lock: it is refused, not followed, so
// nothing is made where it leads and no start guesses it runs alone.
TEST(SingleInstance, ALinkAtTheLocksNameIsRefusedNotFollowed) {
  test::TempDir dir;
  test::TempDir elsewhere;
  // The target doesn't exist: an open that followed the link and created the file would leave it
  // in the other folder, where the check below would find it.
  fs::create_symlink(elsewhere / "made-through-a-link", dir / "instance.lock");
  auto acquired = SingleInstanceGuard::acquire(dir.path(), {});
  ASSERT_FALSE(acquired);
  EXPECT_NE(acquired.error().find("instance.lock"), std::string::npos) << acquired.error();
  EXPECT_FALSE(fs::exists(elsewhere / "made-through-a-link"));
  EXPECT_FALSE(fs::exists(dir / "instance.sock")) << "nobody listens for a guard it doesn't hold";
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsReplaced) {
  test::TempDir dir;
  {
    // A plain file is enough here, since bind fails on any name that already exists; the guard has
    // to clear the name before it can listen.
    std::ofstream(dir / "instance.sock") << "stale";
  }
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), "a\n"); });
  EXPECT_TRUE(take_hand_over(*guard));
  EXPECT_TRUE(answered_hand_over(later.get()));
}

TEST(SingleInstance, ASecondStartWaitsForAFirstThatIsNotListeningYet) {
  test::TempDir dir;
  // The first start holds the lock but opens its socket only a moment later.
  int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // This test plays the first start by hand. The lock lasts as long as the descriptor stays open,
  // so the second start finds it taken throughout.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), "late\n"); });
  // Gives the second start time to find the lock held and no socket to connect to, the state it
  // has to wait out.
  std::this_thread::sleep_for(150ms);

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  // bind makes the name, but connecting is refused until listen, so the second start may meet a
  // missing socket and then a refusing one, and must keep trying through both.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int peer = ::accept(listener, nullptr, nullptr);
  char buffer[256] = {};
  // One byte less than the buffer is read, so the zeroed last byte ends the string for the
  // comparison below.
  ASSERT_GT(::recv(peer, buffer, sizeof buffer - 1, 0), 0);
  EXPECT_STREQ(buffer, "late\n");
  // acquire counts the hand-over as answered only after a reply; this line is the one the test
  // gives by hand.
  ASSERT_EQ(::send(peer, "ok\n", 3, MSG_NOSIGNAL), 3);

  auto result = later.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(answered_hand_over(result));
  ::close(peer);
  ::close(listener);
  ::close(lock);
}

TEST(SingleInstance, AJunkConnectionIsDroppedAndTheGuardKeepsServing) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  int junk = connect_to(dir / "instance.sock");
  // It ends before any line break: no hand-over. (A whole line that is no
  // hand-over is the window side's to refuse: shell/second_starts.h.)
  ASSERT_EQ(::send(junk, "GET / HTTP/1.1", 14, MSG_NOSIGNAL), 14);
  ::shutdown(junk, SHUT_WR);
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  auto peer = guard->accept_peer();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(readable(peer->fd(), 3s));
  HandOverPeer::Progress progress = HandOverPeer::Waiting{};
  // The bytes and the end of the stream may come in separate reads: the first can take the 14
  // bytes and still say Waiting, a later one sees the end and refuses. The count keeps a peer that
  // never decides from looping forever.
  for (int reads = 0; reads < 100 && std::holds_alternative<HandOverPeer::Waiting>(progress); ++reads) {
    ASSERT_TRUE(readable(peer->fd(), 3s));
    progress = peer->read_some();
  }
  EXPECT_TRUE(std::holds_alternative<HandOverPeer::Refused>(progress));
  ::close(junk);

  // The same guard then has to take a proper hand-over, so the junk connection has cost it
  // nothing.
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), "b\n"); });
  EXPECT_EQ(take_hand_over(*guard), "b\n");
  EXPECT_TRUE(answered_hand_over(later.get()));
}

TEST(SingleInstance, SilentConnectionsHoldUpNoSecondStart) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(connect_to(dir / "instance.sock"));
  ASSERT_TRUE(readable(guard->listen_fd(), 3s));
  // Reading a silent connection answers at once instead of waiting for it.
  for (int i = 0; i < 8; ++i) {
    // Each peer lives for one round of the loop, so these eight are gone before the next eight
    // connect.
    auto peer = guard->accept_peer();
    ASSERT_TRUE(peer);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::holds_alternative<HandOverPeer::Waiting>(peer->read_some()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
  }
  // These are queued ahead of the second start's connection, so take_hand_over has to accept them
  // and keep them waiting while it reaches the one that speaks.
  for (int i = 0; i < 8; ++i) silent.push_back(connect_to(dir / "instance.sock"));
  const auto started = std::chrono::steady_clock::now();
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(dir.path(), "c\n"); });
  EXPECT_EQ(take_hand_over(*guard), "c\n");
  EXPECT_TRUE(answered_hand_over(later.get()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  for (int fd : silent) ::close(fd);
}

TEST(SingleInstance, ASecondStartEndsEvenWhenTheRunningInstanceNeverAnswers) {
  test::TempDir dir;
  auto guard = first_start(dir.path());
  ASSERT_TRUE(guard);  // holds the lock and listens, but nobody reads the socket
  const auto started = std::chrono::steady_clock::now();
  // The wait is cut to 300 ms, so this call can run on the test's own thread: it ends by itself
  // without anyone serving the guard.
  auto result = SingleInstanceGuard::acquire(dir.path(), "d\n", 300ms);
  // Running out of time is no error: the result is still a HandedOver, only with answered false,
  // so the caller can tell it from holding the guard.
  ASSERT_TRUE(result) << result.error();
  auto* handed = std::get_if<HandedOver>(&*result);
  ASSERT_TRUE(handed) << "a second start must not become a second launcher";
  EXPECT_FALSE(handed->answered);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms) << "it gave up before the wait was over";
}

TEST(SingleInstance, TheFolderMustBePrivateToThisUser) {
  test::TempDir runtime_dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the setenv below may invalidate the pointer getenv returned.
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

  // Frees the name for the link; remove takes only an empty folder, which this one still is.
  fs::remove(*made);
  fs::create_directory_symlink(runtime_dir / "elsewhere", *made);
  // The target belongs to this user and gets mode 0700, so it would pass as a folder; only the
  // link in front of it can be the ground for refusing.
  fs::create_directory(runtime_dir / "elsewhere");
  ::chmod((runtime_dir / "elsewhere").c_str(), 0700);
  EXPECT_FALSE(single_instance_folder()) << "a link planted in the folder's place is refused";

  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

// Sets an environment variable (unsets it for none) until the end of the scope.
class ScopedVariable {
 public:
  // The old value is copied before it is changed. Only the pointer to the name is kept, so the
  // name must outlive the object, as a string literal does.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    // A variable that was unset before is unset again, not left empty; old_ keeps the two apart.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr uid_t kNobody = 65534;

// Wherever the session keeps its runtime folder, or fails to, the guard's
// folder is one no other user could have made or entered first.
TEST(SingleInstance, TheFolderIsInAPlaceOnlyThisUserCanMakeNamesIn) {
  test::TempDir root;
  // Giving a folder to another user needs root, so the case that depends on it is added only then.
  const bool can_change_owner = ::geteuid() == 0;
  const auto folder = [&](const std::string& name, mode_t mode, bool theirs) {
    // The mode is set by chmod after the folder is made, since the umask would cut bits from a
    // mode given at creation, 01777 among them.
    fs::create_directories(root / name);
    ::chmod((root / name).c_str(), mode);
    if (theirs) EXPECT_EQ(::chown((root / name).c_str(), kNobody, kNobody), 0);
    return (root / name).string();
  };
  struct Case {
    const char* shows;
    std::optional<std::string> runtime_dir;
    std::optional<std::string> cache_home;
    fs::path expected;
  };
  // The folders are made while this list is built, before any case runs. The cache folder isn't
  // among them: the first case that falls back to it must create it, and later ones must accept it
  // as they find it.
  std::vector<Case> cases = {
      {"the session's runtime folder", folder("run", 0700, false), root.path().string() + "/cache",
       root / "run" / "hearthlode"},
      {"no runtime folder: the cache folder", std::nullopt, root.path().string() + "/cache",
       root / "cache" / "hearthlode"},
      {"a runtime folder everyone can write", folder("shared", 01777, false), root.path().string() + "/cache",
       root / "cache" / "hearthlode"},
      {"a relative runtime folder", "run", root.path().string() + "/cache", root / "cache" / "hearthlode"},
      {"neither: the cache folder in the home folder", std::nullopt, std::nullopt,
       root / "home" / ".cache" / "hearthlode"},
  };
  if (can_change_owner)
    cases.push_back({"another user's runtime folder", folder("theirs", 0700, true), root.path().string() + "/cache",
                     root / "cache" / "hearthlode"});
  // Neither the home folder nor .cache in it is made here, so the last fallback has to make every
  // missing folder on the way.
  ScopedVariable home("HOME", (root / "home").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    ScopedVariable runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    ScopedVariable cache_home("XDG_CACHE_HOME", c.cache_home);
    auto made = single_instance_folder();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, c.expected);
    struct stat st {};
    // lstat describes the name itself, so a link to a suitable folder would fail the check for a
    // directory.
    ASSERT_EQ(::lstat(made->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

// Without a runtime folder, a stranger who made the name the guard once
// used in /tmp keeps nothing from working: the first start holds the
// guard and the second hands over to it.
TEST(SingleInstance, AnotherUsersFolderInTheSharedTemporaryFolderLeavesTheGuardWorking) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  test::TempDir root;
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable cache_home("XDG_CACHE_HOME", (root / "cache").string());
  const fs::path planted = "/tmp/hearthlode-" + std::to_string(::getuid());
  // mkdir fails when the name is already there, so only a folder this test made changes its owner
  // here and is removed at the end.
  const bool planted_here = ::mkdir(planted.c_str(), 0755) == 0;
  if (planted_here) EXPECT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);

  auto folder = single_instance_folder();
  ASSERT_TRUE(folder) << folder.error();
  // The guard is taken in the folder just chosen and the second start uses the same one, so the
  // two meet whatever stands in /tmp.
  auto guard = first_start(*folder);
  ASSERT_TRUE(guard);
  auto later = std::async(std::launch::async, [&] { return SingleInstanceGuard::acquire(*folder, "e\n"); });
  EXPECT_EQ(take_hand_over(*guard), "e\n");
  EXPECT_TRUE(answered_hand_over(later.get()));
  if (planted_here) ::rmdir(planted.c_str());
}

}  // namespace
}  // namespace launcher::platform
