// One running launcher per user: the first start holds a lock file and
// listens on a Unix socket beside it; a later start hands one line over that
// socket (what it says is the window side's: shell/second_starts.h) and ends. Both live in a folder only this
// user can enter or make: $XDG_RUNTIME_DIR/hearthlode when that runtime
// folder is the user's and closed to others, else hearthlode in the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache).
//
// The window side watches listen_fd() in its event loop, accepts each
// connection with accept_peer() and reads it with HandOverPeer::read_some()
// whenever it is readable, so hand-overs arrive on the main thread and a
// connection that stays silent never holds that thread up. A line it takes
// is answered with answer_taken(); one it refuses is dropped unanswered. Restarting the program (self-update) calls
// release_single_instance() first, so the new process becomes the first start.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/guarded.h"
#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

// The per-user folder of the lock and the socket, created (mode 0700) when
// missing; refused when it is not a folder of this user closed to others, or
// a link.
Result<std::filesystem::path> single_instance_folder();

// How long a second start waits for the running instance to answer, and how
// long the running instance waits for a connection's hand-over.
inline constexpr std::chrono::milliseconds kHandOverWait{3000};

// Another instance runs: end with code 0. `answered` is false when it took
// no hand-over in time; this start still ends rather than run a second
// launcher on the same data.
struct HandedOver {
  bool answered = true;
};

// One connection to the guard's socket whose hand-over is still arriving.
class HandOverPeer {
 public:
  struct Waiting {};
  struct Refused {};  // closed early, or too long: drop it
  struct Line {
    std::string text;  // up to and including the first line break
  };
  using Progress = std::variant<Waiting, Line, Refused>;

  explicit HandOverPeer(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  // Reads what has arrived without waiting for more; gives the first whole
  // line once it is there.
  Progress read_some();
  // Tells the second start that its line was taken, so that it ends content.
  void answer_taken();

 private:
  UniqueFd fd_;
  std::string line_;
};

class SingleInstanceGuard {
 public:
  using Acquired = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>;

  // Becomes the guard of this user, or hands `mine` (one line, ended by its
  // only line break) to the running instance.
  // The running instance may be between taking the lock and listening, so
  // connecting is retried until `wait` has passed.
  static Result<Acquired> acquire(const std::filesystem::path& folder, std::string_view mine,
                                  std::chrono::milliseconds wait = kHandOverWait);

  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  int listen_fd() const;  // non-blocking; -1 once released

  // Accepts one waiting connection without reading from it; none when nobody
  // is waiting, or after release.
  std::optional<HandOverPeer> accept_peer();

  // Stops listening, removes the socket and drops the lock. Idempotent.
  void release();

 private:
  SingleInstanceGuard(std::filesystem::path socket_path, FileLock lock, int listen_fd);

  // A release and an accept take turns, so nothing is accepted on a socket
  // that has been closed (or on another file given its number since).
  struct Listening {
    std::filesystem::path socket_path;
    std::optional<FileLock> lock;  // none once released
    int listen_fd = -1;
  };
  Guarded<Listening> listening_;
};

// The guard of this process, for release before a restart. The launcher
// installs it once; release_single_instance() without one does nothing.
void install_process_guard(std::shared_ptr<SingleInstanceGuard> guard);
void release_single_instance();

}  // namespace launcher::platform
