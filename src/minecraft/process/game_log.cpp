#include "minecraft/process/game_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "platform/open_folder.h"

namespace launcher::process {
namespace {

constexpr std::size_t kMoveChunk = 64 * 1024;

bool write_at(int fd, std::string_view bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    const auto n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool read_at(int fd, std::string& into, std::uint64_t at) {
  std::size_t done = 0;
  while (done < into.size()) {
    const auto n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string marker_line(std::uint64_t left_out) {
  return fmt::format("----- {} bytes of the game's output left out here -----\n", left_out);
}

}  // namespace

Result<std::shared_ptr<GameLog>> GameLog::create(const platform::OpenFolder& folder, std::string_view name,
                                                 LogBounds bounds) {
  // Whatever is at the name goes first, as an entry: a link (or a second
  // name of another file) planted there must not be truncated and filled
  // with the game's output. The file is then made afresh, and a link that
  // reappears in between is refused.
  folder.remove(name);
  auto fd = TRY(folder.create_new_file(name, 0644));
  return std::shared_ptr<GameLog>(new GameLog(std::move(fd), bounds));
}


void GameLog::write_line(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (failed_) return;
  const std::uint64_t line = text.size() + 1;
  // A line that would cross the head's bound opens the tail: the head ends
  // at a line's end.
  if (!head_full_ && size_ + line > bounds_.head) {
    head_full_ = true;
    head_end_ = tail_start_ = size_;
  }
  held_.append(text);
  held_.push_back('\n');
  size_ += line;
  if (held_.size() >= kLogBufferBytes) write_held();
}

void GameLog::flush() {
  std::lock_guard lock(mutex_);
  write_held();
}

bool GameLog::tail_overgrown() {
  std::lock_guard lock(mutex_);
  return overgrown();
}

void GameLog::trim_tail() {
  std::lock_guard lock(mutex_);
  if (overgrown()) keep_tail(bounds_.tail);
}

void GameLog::finish() {
  std::lock_guard lock(mutex_);
  write_held();
  if (head_full_ && size_ - tail_start_ > bounds_.tail) keep_tail(bounds_.tail);
}

void GameLog::write_held() {
  if (held_.empty() || failed_) return;
  if (!write_at(fd_.get(), held_, size_ - held_.size())) failed_ = true;
  held_.clear();
}

// Keeps at most the last keep bytes of the tail, from a line's start, moved
// up behind the head and a line that counts everything left out so far.
void GameLog::keep_tail(std::uint64_t keep) {
  write_held();
  if (failed_) return;
  // Looked for from one byte before the cut: a break there keeps the line
  // that starts at the cut. No break at all (a line longer than the bound)
  // keeps nothing.
  std::uint64_t start = size_;
  std::string chunk;
  for (std::uint64_t at = size_ - keep - 1; at < size_; at += chunk.size()) {
    chunk.resize(std::min<std::uint64_t>(kMoveChunk, size_ - at));
    if (!read_at(fd_.get(), chunk, at)) {
      failed_ = true;
      return;
    }
    if (auto lf = chunk.find('\n'); lf != std::string::npos) {
      start = at + lf + 1;
      break;
    }
  }
  left_out_ += start - tail_start_;
  const std::string marker = marker_line(left_out_);
  const std::uint64_t to = head_end_ + marker.size();
  const std::uint64_t length = size_ - start;
  // The kept bytes move first: when little was dropped, a longer marker
  // reaches into them.
  if (!move_bytes(start, to, length) || !write_at(fd_.get(), marker, head_end_) ||
      ::ftruncate(fd_.get(), static_cast<off_t>(to + length)) != 0) {
    failed_ = true;
    return;
  }
  tail_start_ = to;
  size_ = to + length;
}

bool GameLog::move_bytes(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  if (from == to) return true;
  std::string chunk;
  // Front to back when moving towards the start, back to front otherwise,
  // so that no byte is overwritten before it has been read.
  for (std::uint64_t done = 0; done < length;) {
    const auto n = std::min<std::uint64_t>(kMoveChunk, length - done);
    const std::uint64_t offset = to < from ? done : length - done - n;
    chunk.resize(n);
    if (!read_at(fd_.get(), chunk, from + offset) || !write_at(fd_.get(), chunk, to + offset)) return false;
    done += n;
  }
  return true;
}

}  // namespace launcher::process
