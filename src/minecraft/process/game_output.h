// The game's output: both streams go line by line into the instance's log
// file and into a short queue of the latest lines, which the launch shows
// when the game fails to start or crashes. A line cut into pieces for the
// log stays one line in the queue.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "minecraft/process/game_log.h"
#include "platform/unique_fd.h"
#include "runtime/runtime.h"

namespace launcher::process {

inline constexpr std::size_t kRecentLines = 60;
// A longer line is cut into pieces of at most this size, between two
// characters: a game that prints without line breaks must not grow a
// reader's buffer without end. The log holds the pieces as lines.
inline constexpr std::size_t kLineLimit = 64 * 1024;
// The recent lines are read by a person in the crash dialog: a longer line
// keeps its start, and an end that says how many bytes of it were left out.
inline constexpr std::size_t kRecentLineLimit = 4 * 1024;

class RecentLines {
 public:
  void push(std::string line);
  std::vector<std::string> snapshot() const;  // oldest first

 private:
  Guarded<std::deque<std::string>> lines_;
};

// Reads one output stream to its end. Bytes that are not valid UTF-8 are
// replaced and reading goes on, so the rest of the log and the crash tail
// are kept. A line that holds one of the secrets is dropped from both.
runtime::Task<void> pump_game_output(platform::UniqueFd stream, std::shared_ptr<GameLog> log,
                                     std::shared_ptr<RecentLines> recent, std::vector<std::string> secrets = {});

}  // namespace launcher::process
