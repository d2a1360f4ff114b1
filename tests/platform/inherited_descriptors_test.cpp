// Every way the launcher starts a program hands it the standard three
// descriptors and nothing else of the launcher's: not its listeners, its
// connections, its pipes or its open files, which libraries make without
// close-on-exec.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cstring>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/child_process.h"
#include "platform/inherited_descriptors.h"
#include "platform/running_program.h"
#include "platform/unique_fd.h"
#include "support/forked_jobs.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fd_target(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// Descriptors of the kinds a running launcher holds, all inheritable: a
// listening socket (the companion mod's), a connected pair (libcurl's wake-up
// pair), a pipe and a file open for writing.
struct Planted {
  std::vector<UniqueFd> fds;
  std::set<std::string> targets;  // as /proc shows them: "socket:[n]", a path
};

Planted plant(const fs::path& folder) {
  Planted planted;
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  EXPECT_EQ(::listen(listener.get(), 4), 0);
  planted.fds.push_back(std::move(listener));
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) planted.fds.emplace_back(fd);
  planted.fds.emplace_back(::open((folder / "open file").c_str(), O_WRONLY | O_CREAT, 0600));
  for (const auto& fd : planted.fds) {
    EXPECT_TRUE(fd) << std::strerror(errno);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    planted.targets.insert(fd_target(fd.get()));
  }
  return planted;
}

// A shell that writes "<number> <target>" for each descriptor it holds into
// the file named by its first argument.
std::vector<std::string> lister_args(const fs::path& out) {
  return {"-c", R"sh(exec >"$1"; for f in /proc/$$/fd/*; do echo "${f##*/} $(readlink "$f")"; done)sh", "sh",
          out.string()};
}

// Descriptor number -> target, as the lister saw them.
std::map<int, std::string> listed(const fs::path& file) {
  std::map<int, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    int fd = -1;
    std::string target;
    words >> fd;
    std::getline(words >> std::ws, target);
    out[fd] = target;
  }
  return out;
}

struct Way {
  const char* name;
  // Starts the lister with the planted descriptors open and waits for it.
  std::function<void(const fs::path& out)> run;
};

const Way kWays[] = {
    {"the game: a session of its own, outputs piped",
     [](const fs::path& out) {
       auto child = ChildProcess::start({.program = "/bin/sh", .args = lister_args(out), .own_session = true},
                                        Stdio::pipe, Stdio::pipe);
       ASSERT_TRUE(child) << child.error();
       EXPECT_EQ(child->wait().code, 0);
     }},
    {"the desktop opener: looked up on PATH, errors inherited",
     [](const fs::path& out) {
       auto child = ChildProcess::start({.program = "sh", .args = lister_args(out), .search_path = true}, Stdio::null,
                                        Stdio::inherit);
       ASSERT_TRUE(child) << child.error();
       EXPECT_EQ(child->wait().code, 0);
     }},
    {"a Java probe: run to its end with a time limit",
     [](const fs::path& out) {
       auto run = run_captured({.program = "/bin/sh", .args = lister_args(out)}, 10s);
       ASSERT_TRUE(run) << run.error();
       EXPECT_EQ(run->status.code, 0);
     }},
    {"a Forge processor: run with a stop flag",
     [](const fs::path& out) {
       std::atomic<bool> stop{false};
       auto run = run_captured_tail({.program = "/bin/sh", .args = lister_args(out)}, stop, 4096);
       ASSERT_TRUE(run) << run.error();
       EXPECT_EQ(run->status.code, 0);
     }},
};

TEST(InheritedDescriptors, AStartedProgramHoldsOnlyTheStandardThree) {
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    test::TempDir dir;
    const auto planted = plant(dir.path());
    way.run(dir / "fds");
    const auto seen = listed(dir / "fds");
    for (int fd : {0, 1, 2}) EXPECT_TRUE(seen.contains(fd)) << fd;
    for (const auto& [fd, target] : seen) EXPECT_FALSE(planted.targets.contains(target)) << fd << " " << target;
  }
}

// The game is handed the launch's lock on the game folder, and a Forge
// processor its setup's lock too, to hold for as long as it runs: those
// descriptors as its fourth, fifth, ... in the order given, whatever their
// numbers here, and still nothing else.
TEST(InheritedDescriptors, AProgramHandedDescriptorsHoldsThemInOrderAfterTheStandardThreeAndNothingElse) {
  struct Case {
    const char* shows;
    std::vector<std::string> locks;  // opened in this order
    std::vector<int> handed;         // indexes into locks, in the order handed
  } cases[] = {
      {"one lock", {"folder.lock"}, {0}},
      {"two locks in the order opened", {"setup.lock", "folder.lock"}, {0, 1}},
      {"two locks, the later opened first", {"setup.lock", "folder.lock"}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    const auto planted = plant(dir.path());
    std::vector<UniqueFd> locks;
    for (const auto& name : c.locks) {
      locks.emplace_back(::open((dir / name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_TRUE(locks.back());
    }
    ProcessSpec spec{.program = "/bin/sh", .args = lister_args(dir / "fds"), .own_session = true};
    for (int index : c.handed) spec.handed_descriptors.push_back(locks[static_cast<std::size_t>(index)].get());
    auto child = ChildProcess::start(spec, Stdio::pipe, Stdio::pipe);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait().code, 0);
    const auto seen = listed(dir / "fds");
    for (int fd : {0, 1, 2}) EXPECT_TRUE(seen.contains(fd)) << fd;
    for (std::size_t i = 0; i < c.handed.size(); ++i) {
      const int fd = 3 + static_cast<int>(i);
      ASSERT_TRUE(seen.contains(fd)) << fd;
      EXPECT_EQ(seen.at(fd), (dir / c.locks[static_cast<std::size_t>(c.handed[i])]).string()) << fd;
    }
    for (const auto& [fd, target] : seen) EXPECT_FALSE(planted.targets.contains(target)) << fd << " " << target;
    for (const auto& lock : locks)
      EXPECT_NE(::fcntl(lock.get(), F_GETFD) & FD_CLOEXEC, 0) << "the launcher's own descriptor stays close-on-exec";
  }
}

// The launcher becoming its new program after an update, in a child of the
// test that plants its descriptors, notes them, and execs the lister.
TEST(InheritedDescriptors, TheRestartedLauncherHoldsOnlyTheStandardThree) {
  test::TempDir dir;
  const int succeeded = test::run_forked_at_once(1, [&](int) {
    const auto planted = plant(dir.path());
    std::ofstream notes(dir / "planted");
    for (const auto& target : planted.targets) notes << target << "\n";
    notes.close();
    auto args = lister_args(dir / "fds");
    args.insert(args.begin(), "/bin/sh");
    (void)exec_program("/bin/sh", args);
    return false;
  });
  ASSERT_EQ(succeeded, 1);
  std::set<std::string> targets;
  std::ifstream notes(dir / "planted");
  for (std::string line; std::getline(notes, line);) targets.insert(line);
  ASSERT_EQ(targets.size(), 5u);  // a pipe's two ends show as one
  const auto seen = listed(dir / "fds");
  for (int fd : {0, 1, 2}) EXPECT_TRUE(seen.contains(fd)) << fd;
  for (const auto& [fd, target] : seen) EXPECT_FALSE(targets.contains(target)) << fd << " " << target;
}

// A launcher started with one of the standard three closed: the sockets it
// opens later must not take that number, or a program started with its
// standard error would be handed one (and its log would go into it).
TEST(KeepStandardDescriptorsOpen, ASocketOpenedLaterNeverTakesAStandardNumber) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const int succeeded = test::run_forked_at_once(1, [closed](int) {
      ::close(closed);
      keep_standard_descriptors_open();
      UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
      return socket.get() > 2 && fd_target(closed) == "/dev/null";
    });
    EXPECT_EQ(succeeded, 1);
  }
}

}  // namespace
}  // namespace launcher::platform
