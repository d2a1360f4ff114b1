// The game's Java process: started from an argument list in a session of its
// own (so it outlives the launcher), its output read into the instance's
// log, and waited for until it exits or the player stops it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "minecraft/process/game_output.h"
#include "platform/child_process.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"

namespace launcher::process {

// Time the output readers get to take in the last lines after an exit.
inline constexpr runtime::Duration kLastLinesGrace = std::chrono::milliseconds(150);

// The one-shot stop signal: the handle is kept where a stop request can find
// it, the receiver goes to wait_for_game_exit. Dropping the handle without a
// stop counts as one.
using StopReceiver = std::shared_ptr<runtime::Queue<bool>>;

class StopHandle {
 public:
  StopHandle() = default;
  StopHandle(StopHandle&& other) noexcept = default;
  StopHandle& operator=(StopHandle&& other) noexcept;
  ~StopHandle();
  // False when the waiting side has already gone.
  bool stop();

 private:
  friend std::pair<StopHandle, StopReceiver> make_stop_signal();
  StopReceiver queue_;
};

std::pair<StopHandle, StopReceiver> make_stop_signal();

struct GameProcess {
  std::shared_ptr<platform::ChildProcess> child;
  std::filesystem::path log_path;  // <instance>/logs/launcher-output.log
  std::shared_ptr<RecentLines> recent;
  // Receives the exit status once, when the child has been reaped.
  std::shared_ptr<runtime::Queue<platform::ExitStatus>> exited;
  // Set just before the exit status is sent: a look that does not take it.
  std::shared_ptr<std::atomic<bool>> ended;
  // One item from each output reader when its stream has ended.
  std::shared_ptr<runtime::Queue<bool>> outputs_ended;
  // The output readers. A child the game leaves behind (a browser it opened)
  // can hold the outputs open long after the exit; the readers stop when the
  // exit's grace ends, so they neither keep the pipes nor write into a log
  // that the next launch of the instance creates afresh.
  std::vector<runtime::AbortHandle> pumps;
};

struct GameExit {
  std::vector<std::string> tail;  // the latest lines, oldest first
  std::optional<int> exit_code;   // a signal n gives 128 + n; a stop gives 1; none when waiting failed
  bool stopped = false;           // a stop's kill is what ended the game
};

// JVM options that must not show on the game's command line, which every
// local user can read (/proc/<pid>/cmdline). They reach the JVM through
// JAVA_TOOL_OPTIONS in the game's environment, which only this user can read
// and which every JVM since Java 5 takes; the line in which the JVM echoes
// them ("Picked up JAVA_TOOL_OPTIONS: ...") is kept out of the log through
// the secrets.
struct PrivateJvmOptions {
  std::vector<std::string> options;  // each without white space
  std::vector<std::string> secrets;  // no line of the game's output holding one is kept
};

// Creates logs/launcher-output.log afresh, starts the program with the
// arguments (never through a shell), standard input from /dev/null, and
// starts the two output readers. The game is handed folder_lock, when there
// is one (GameFolderUse::launch_lock_copy), and marked on it as the game, and
// then the other_locks that are open (the launch's hold on its mods), to hold
// them all for as long as it runs.
// "Couldn't start Java: {}" when it cannot run.
runtime::Task<Result<GameProcess>> start_game(std::filesystem::path java, std::vector<std::string> args,
                                              std::filesystem::path instance_folder,
                                              PrivateJvmOptions private_options = {},
                                              platform::UniqueFd folder_lock = {},
                                              std::vector<platform::UniqueFd> other_locks = {});

// Waits for the exit or the stop (which kills the game), lets the readers
// catch up (until both outputs end, at most grace), and answers the tail and
// the exit code. Once the game has exited the stop receiver is closed, so a
// stop that comes later is not delivered and cannot pass for one that ended
// the game.
runtime::Task<GameExit> wait_for_game_exit(GameProcess game, StopReceiver stop,
                                           runtime::Duration grace = kLastLinesGrace);

}  // namespace launcher::process
