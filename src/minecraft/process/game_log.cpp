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
  // The player's alone: a game's output may hold what others must not read.
  folder.remove(name);
  auto fd = TRY(folder.create_new_file(name, 0600));
  return std::shared_ptr<GameLog>(new GameLog(std::move(fd), bounds));
}

void GameLog::write_line(std::string_view text) {
  file_.with([&](File& file) { file.write_line(text); });
}

void GameLog::flush() {
  file_.with([](File& file) { file.write_held(); });
}

bool GameLog::tail_overgrown() {
  return file_.with([](const File& file) { return file.overgrown(); });
}

void GameLog::trim_tail() {
  file_.with([](File& file) {
    if (file.overgrown()) file.keep_tail(file.bounds.tail);
  });
}

void GameLog::finish() {
  file_.with([](File& file) {
    file.write_held();
    if (file.head_full && file.size - file.tail_start > file.bounds.tail) file.keep_tail(file.bounds.tail);
  });
}

void GameLog::File::write_line(std::string_view text) {
  if (failed) return;
  const std::uint64_t line = text.size() + 1;
  // A line that would cross the head's bound opens the tail: the head ends
  // at a line's end.
  if (!head_full && size + line > bounds.head) {
    head_full = true;
    head_end = tail_start = size;
  }
  held.append(text);
  held.push_back('\n');
  size += line;
  if (held.size() >= kLogBufferBytes) write_held();
}

void GameLog::File::write_held() {
  if (held.empty() || failed) return;
  if (!write_at(fd.get(), held, size - held.size())) failed = true;
  held.clear();
}

// Keeps at most the last keep bytes of the tail, from a line's start, moved
// up behind the head and a line that counts everything left out so far.
void GameLog::File::keep_tail(std::uint64_t keep) {
  write_held();
  if (failed) return;
  // Looked for from one byte before the cut: a break there keeps the line
  // that starts at the cut. No break at all (a line longer than the bound)
  // keeps nothing.
  std::uint64_t start = size;
  std::string chunk;
  for (std::uint64_t at = size - keep - 1; at < size; at += chunk.size()) {
    chunk.resize(std::min<std::uint64_t>(kMoveChunk, size - at));
    if (!read_at(fd.get(), chunk, at)) {
      failed = true;
      return;
    }
    if (auto lf = chunk.find('\n'); lf != std::string::npos) {
      start = at + lf + 1;
      break;
    }
  }
  left_out += start - tail_start;
  const std::string marker = marker_line(left_out);
  const std::uint64_t to = head_end + marker.size();
  const std::uint64_t length = size - start;
  // The kept bytes move first: when little was dropped, a longer marker
  // reaches into them.
  if (!move_bytes(start, to, length) || !write_at(fd.get(), marker, head_end) ||
      ::ftruncate(fd.get(), static_cast<off_t>(to + length)) != 0) {
    failed = true;
    return;
  }
  tail_start = to;
  size = to + length;
}

bool GameLog::File::move_bytes(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  if (from == to) return true;
  std::string chunk;
  // Front to back when moving towards the start, back to front otherwise,
  // so that no byte is overwritten before it has been read.
  for (std::uint64_t done = 0; done < length;) {
    const auto n = std::min<std::uint64_t>(kMoveChunk, length - done);
    const std::uint64_t offset = to < from ? done : length - done - n;
    chunk.resize(n);
    if (!read_at(fd.get(), chunk, from + offset) || !write_at(fd.get(), chunk, to + offset)) return false;
    done += n;
  }
  return true;
}

}  // namespace launcher::process
