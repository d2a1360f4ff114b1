// The game's log file. The game may print without end (a loop of warnings,
// a line that never breaks), so the file keeps the first part of what it
// was given and a rolling last part, with one line between them that says
// how much was left out. Lines are buffered: a game printing fast must not
// cost the launcher a write for each of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
class OpenFolder;
}

namespace launcher::process {

struct LogBounds {
  // The start of a game's output tells what was loaded, the end how it
  // ended; a crash report needs little more than both.
  std::uint64_t head = std::uint64_t{8} << 20;
  std::uint64_t tail = std::uint64_t{8} << 20;
  // While the game runs the tail may grow to twice its bound before its
  // older half is dropped (trim_tail), so the file is rewritten once per
  // bound written.
};

// Bytes held before they go to the file, unless a flush comes first.
inline constexpr std::size_t kLogBufferBytes = 64 * 1024;

// Written one whole line at a time by both output readers. Writing a line
// and flushing take a buffer's worth of file work at most; trim_tail and
// finish move up to a bound's bytes within the file and belong on the
// blocking pool.
class GameLog {
 public:
  // The file name in folder, made afresh.
  static Result<std::shared_ptr<GameLog>> create(const platform::OpenFolder& folder, std::string_view name,
                                                 LogBounds bounds = {});
  ~GameLog() { finish(); }

  // The text and a line break. After a failed write the log takes no more:
  // the file would no longer be where the log believes its end is.
  void write_line(std::string_view text);
  // Writes what is held, so that a reader of the file sees every line given.
  void flush();
  // Whether the tail has grown to twice its bound, so that trim_tail is due.
  bool tail_overgrown();
  // Writes what is held and cuts an overgrown tail back to its bound.
  void trim_tail();
  // Writes what is held and cuts the tail to its bound. Each output reader
  // calls it as its stream ends, so the file is final once both have,
  // whoever still holds the log.
  void finish();

 private:
  // The file and where its parts stand, changed together by one reader at a
  // time.
  struct File {
    platform::UniqueFd fd;
    LogBounds bounds;
    std::string held;
    std::uint64_t size = 0;        // the file's bytes and the held ones
    std::uint64_t head_end = 0;    // where the head ends, once it is full
    std::uint64_t tail_start = 0;  // where the rolling tail starts, past the marker line
    bool head_full = false;
    std::uint64_t left_out = 0;    // bytes dropped between head and tail
    bool failed = false;

    void write_line(std::string_view text);
    void write_held();
    bool overgrown() const { return head_full && size - tail_start > 2 * bounds.tail; }
    void keep_tail(std::uint64_t keep);
    bool move_bytes(std::uint64_t from, std::uint64_t to, std::uint64_t length);
  };

  GameLog(platform::UniqueFd fd, LogBounds bounds) : file_(File{.fd = std::move(fd), .bounds = bounds}) {}

  Guarded<File> file_;
};

}  // namespace launcher::process
