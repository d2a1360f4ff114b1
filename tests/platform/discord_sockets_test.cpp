/*
 * Checks which filesystem paths open_own_socket accepts, that connecting through the address it
 * hands out reaches the socket it checked, and how a connected peer is matched to a user. Real
 * Unix sockets are bound inside a temporary folder, and links, plain files and folders are placed
 * around them. Cases that need a file owned by somebody else are added only when changing the
 * owner succeeds, so an ordinary user's run covers fewer rows.
 */
#include "platform/discord_sockets.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// A listening Unix socket at path, closed with the object.
class Listener {
 public:
  // Each step runs only if the one before it succeeded, so a failure leaves ok_ false for the test
  // to assert on.
  explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto text = path.string();
    // The copy takes the terminating zero too, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // bind creates the socket's file at the path. Nobody here calls accept: a client's connect
    // completes as soon as it is queued.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          ::listen(fd_, 1) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST(DiscordSockets, OnlyASocketOwnedByThisUserCountsDirectlyOrThroughALink) {
  test::TempDir dir;
  Listener listener(dir / "socket");
  ASSERT_TRUE(listener.ok());
  fs::create_symlink(dir / "socket", dir / "link");
  std::ofstream(dir / "file") << "x";
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink(dir / "missing", dir / "dangling");
  // Another user's socket can be made only where this runs as root.
  Listener theirs(dir / "theirs");
  ASSERT_TRUE(theirs.ok());
  // Any id other than our own will do. Where chown is refused, foreign is false and the two rows
  // that need it are left out.
  const bool foreign = ::chown((dir / "theirs").c_str(), ::geteuid() + 1, ::getegid()) == 0;
  fs::create_symlink(dir / "theirs", dir / "link-to-theirs");
  struct Case {
    const char* name;
    fs::path path;
    bool own;
  };
  std::vector<Case> cases = {
      {"our socket", dir / "socket", true},
      {"a link to our socket", dir / "link", true},
      {"a plain file", dir / "file", false},
      {"a link to a plain file", dir / "link-to-file", false},
      {"a dangling link", dir / "dangling", false},
      {"a folder", dir.path(), false},
      {"nothing", dir / "missing", false},
  };
  if (foreign) {
    cases.push_back({"another user's socket", dir / "theirs", false});
    cases.push_back({"a link to another user's socket", dir / "link-to-theirs", false});
  }
  // In a folder every user can write, a link may be anyone's, leading to
  // another socket of this user's; only the socket itself counts there.
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  Listener in_shared(dir / "shared" / "socket");
  ASSERT_TRUE(in_shared.ok());
  // This link belongs to the running user, yet the row for it expects a refusal: the shared folder
  // alone rules a link out.
  fs::create_symlink(dir / "socket", dir / "shared" / "link");
  fs::create_symlink(dir / "socket", dir / "shared" / "planted");
  // lchown changes the owner of the link itself; chown would follow it and give away our socket
  // instead.
  const bool planted = ::lchown((dir / "shared" / "planted").c_str(), ::geteuid() + 1, ::getegid()) == 0;
  cases.push_back({"our socket in a shared folder", dir / "shared" / "socket", true});
  cases.push_back({"a link in a shared folder to our socket", dir / "shared" / "link", false});
  if (planted) cases.push_back({"another user's link in a shared folder to our socket", dir / "shared" / "planted", false});
  for (const auto& c : cases) EXPECT_EQ(open_own_socket(c.path).has_value(), c.own) << c.name;
}

// The socket checked is the one connected to: a path replaced in between
// (by a link to another socket of this user's) leads nowhere new.
TEST(DiscordSockets, TheAddressReachesTheSocketThatWasChecked) {
  test::TempDir dir;
  Listener checked(dir / "socket");
  Listener other(dir / "other");
  ASSERT_TRUE(checked.ok() && other.ok());
  auto own = open_own_socket(dir / "socket");
  ASSERT_TRUE(own);
  // Removing the name doesn't close the listening socket, so it can still be connected to, only no
  // longer by this path.
  fs::remove(dir / "socket");
  fs::create_symlink(dir / "other", dir / "socket");

  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto text = own->address();
  // Strictly less leaves room for the terminating zero copied next.
  ASSERT_LT(text.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // A listening socket polls readable once a connection is queued, and a zero timeout asks without
  // waiting.
  const auto knocked = [](const Listener& listener) {
    pollfd waiting{listener.fd(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  };
  EXPECT_TRUE(knocked(checked)) << "the checked socket is reached";
  EXPECT_FALSE(knocked(other)) << "the other one hears nothing";
  ::close(client);
}

TEST(DiscordSockets, APeerCountsOnlyAsTheUserItRunsAs) {
  // Both ends are made by this process, so the peer's user is our own effective one.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_TRUE(is_own_peer(pair[0]));
  EXPECT_TRUE(is_peer_user(pair[0], ::geteuid()));
  EXPECT_FALSE(is_peer_user(pair[0], ::geteuid() + 1));
  ::close(pair[0]);
  ::close(pair[1]);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(is_own_peer(pipe_ends[0])) << "no socket, no peer to vouch for";
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace launcher::platform
