// The game's output: both streams go line by line into the instance's log
// file and into a short queue of the latest lines, which the launch shows
// when the game fails to start or crashes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"
#include "runtime/runtime.h"

namespace launcher::platform {
class OpenFolder;
}

namespace launcher::process {

inline constexpr std::size_t kRecentLines = 60;
// A longer line is cut into pieces of at most this size, between two
// characters: a game that prints without line breaks must not grow a
// reader's buffer without end.
inline constexpr std::size_t kLineLimit = 64 * 1024;

class RecentLines {
 public:
  void push(std::string line);
  std::vector<std::string> snapshot() const;  // oldest first

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The log file, written one whole line at a time by both readers.
class GameLog {
 public:
  // The file name in folder, made afresh.
  static Result<std::shared_ptr<GameLog>> create(const platform::OpenFolder& folder, std::string_view name);
  ~GameLog();
  void write_line(std::string_view text);  // a failed write is dropped

 private:
  explicit GameLog(std::FILE* file) : file_(file) {}
  std::mutex mutex_;
  std::FILE* file_;
};

// Reads one output stream to its end. Bytes that are not valid UTF-8 are
// replaced and reading goes on, so the rest of the log and the crash tail
// are kept. A line that holds one of the secrets is dropped from both.
runtime::Task<void> pump_game_output(platform::UniqueFd stream, std::shared_ptr<GameLog> log,
                                     std::shared_ptr<RecentLines> recent, std::vector<std::string> secrets = {});

}  // namespace launcher::process
